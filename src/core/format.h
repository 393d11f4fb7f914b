#pragma once
// A small printf-like formatter, so that every message format stands in the
// code exactly as it is shown: %s %d %v %g %f %.Nf %x %q %% (width and the 0 and -
// flags for numbers and texts). %g and %v of a number give the shortest text that
// reads back as the same double, in exponent form below 1e-4 or from 1e+06 on.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace plenko {

// A value that carries a finished message (an Error): its message is its text.
template <class T>
concept CarriesMessage = requires(const T& v) {
  { v.msg } -> std::convertible_to<std::string_view>;
};

class FmtArg {
 public:
  enum class Kind { Text, Int, Uint, Float, Bool };

  FmtArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FmtArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  FmtArg(const std::filesystem::path& p) : kind_(Kind::Text), owned_(p.string()), text_(owned_) {}
  template <CarriesMessage T>
  FmtArg(const T& e) : kind_(Kind::Text), text_(e.msg) {}
  FmtArg(bool b) : kind_(Kind::Bool), i_(b) {}
  template <std::signed_integral T>
  FmtArg(T v) : kind_(Kind::Int), i_(v) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) FmtArg(T v) : kind_(Kind::Uint), u_(v) {}
  template <std::floating_point T>
  FmtArg(T v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}

  FmtArg(const FmtArg&) = delete;
  FmtArg& operator=(const FmtArg&) = delete;

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }

 private:
  Kind kind_;
  std::string owned_;
  std::string_view text_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
};

std::string formatArgs(std::string_view format, std::span<const FmtArg* const> args);

template <class... A>
std::string strf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return formatArgs(format, {});
  } else {
    const FmtArg held[] = {FmtArg(args)...};
    const FmtArg* ptrs[sizeof...(A)];
    for (size_t i = 0; i < sizeof...(A); ++i) ptrs[i] = &held[i];
    return formatArgs(format, ptrs);
  }
}

// Shortest text that reads back as the same double, in exponent form below 1e-4 or from
// 1e+06 on, with at least two exponent digits (1e+06, 1.5, 1e-05).
std::string shortestG(double v);

}  // namespace plenko
