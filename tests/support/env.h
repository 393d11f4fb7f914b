#pragma once
// Environment variables changed for one scope and put back as they were at its end.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plenko::testing {

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is empty (std::nullopt).
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// No proxy variable for one scope, so loopback requests go straight to the test's server.
class NoProxy {
 public:
  NoProxy();

 private:
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

}  // namespace plenko::testing
