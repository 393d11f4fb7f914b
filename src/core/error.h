#pragma once
// Errors are values that carry one finished message for the user.
#include <expected>
#include <string>
#include <utility>

#include "core/format.h"

namespace plenko {

struct Error {
  std::string msg;
};

template <class T>
using Result = std::expected<T, Error>;

// Builds an error from a format (see core/format.h) and the values that fill it.
template <class... A>
Error errf(std::string_view format, const A&... args) {
  return Error{strf(format, args...)};
}

// The failed form of any Result: `return fail("已取消");`
template <class... A>
std::unexpected<Error> fail(std::string_view format, const A&... args) {
  return std::unexpected(errf(format, args...));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace plenko
