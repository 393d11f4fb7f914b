#pragma once
// Errors are values that carry one finished message for the user, and a kind for the few
// failures that a caller must tell apart from the others.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "core/format.h"

namespace plenko {

enum class ErrorKind {
  Other,
  Retryable,     // a failed attempt that another attempt may get past
  TooLarge,      // over a byte limit; what the step wrote was removed again
  NoPipe,        // a pipe to a child to be started could not be made
  HttpStatus,    // the server answered with a status outside 200..299; `code` holds it
  ExitStatus,    // a program ran and ended with another status than 0; `code` holds it
  OpenFailed,    // a file could not be opened or created; `code` holds errno
  SyncFailed,    // a finished file could not be put on disk; `code` holds errno
  CloseFailed,   // ... could not be closed; `code` holds errno
  RenameFailed,  // ... could not take its final name; `code` holds errno
};

struct Error {
  std::string msg;
  ErrorKind kind = ErrorKind::Other;
  int64_t code = 0;  // the number behind the kind, where it has one
};

template <class T>
using Result = std::expected<T, Error>;

// Builds an error from a format (see core/format.h) and the values that fill it.
template <class... A>
Error errf(std::string_view format, const A&... args) {
  return Error{strf(format, args...)};
}

// The same error with a kind and the number behind it.
inline Error withKind(Error e, ErrorKind kind, int64_t code = 0) {
  e.kind = kind;
  e.code = code;
  return e;
}

// The failed form of any Result: `return fail("已取消");`
template <class... A>
std::unexpected<Error> fail(std::string_view format, const A&... args) {
  return std::unexpected(errf(format, args...));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace plenko
