/*
 * ScopedEnv copies the variable's old text before changing it, and its destructor restores that
 * text or removes the variable; NoProxy removes six proxy variables through one ScopedEnv each.
 */
#include "support/env.h"

#include <stdlib.h>

namespace plenko::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied now, because the setenv below may free the text that getenv pointed at.
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

NoProxy::NoProxy() {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    vars_.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
  }
}

}  // namespace plenko::testing
