#pragma once
// Keeping web addresses and service host names out of logs and shown texts.
#include <string>
#include <string_view>

namespace plenko {

inline constexpr std::string_view kAddressMarker = "（地址已隐藏）";

// Byte position of the earliest "http://" or "https://", or -1.
long findScheme(std::string_view text);
// Whether a code point ends an address (white space or one of the listed punctuation marks).
bool isURLEnd(char32_t c);
// Every http(s) address, then every configured service host name, becomes the marker.
std::string maskAddresses(std::string_view text);
// The same, with the service host names given (tests and callers with their own list).
template <class Hosts>
std::string maskAddressesWith(std::string_view text, const Hosts& hosts);
bool looksLikeURL(std::string_view text);

namespace detail {
std::string maskSchemes(std::string_view text);
void replaceAll(std::string& s, std::string_view what, std::string_view with);
}  // namespace detail

template <class Hosts>
std::string maskAddressesWith(std::string_view text, const Hosts& hosts) {
  std::string out = detail::maskSchemes(text);
  for (std::string_view h : hosts) detail::replaceAll(out, h, kAddressMarker);
  return out;
}

}  // namespace plenko
