#include "config/credentials.h"

#include <cctype>

namespace qk::config {

namespace {

// Where the password of a URI lies: after "user:" in "scheme://user:password@host".
bool uri_password(std::string_view v, std::size_t& from, std::size_t& to) {
  auto scheme = v.find("://");
  if (scheme == std::string_view::npos) return false;
  auto at = v.find('@', scheme + 3);
  if (at == std::string_view::npos) return false;
  auto colon = v.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return false;
  from = colon + 1;
  to = at;
  return true;
}

// Where the value of "password=" lies in a connection string (any case, up to a blank).
bool keyword_password(std::string_view v, std::size_t& from, std::size_t& to) {
  constexpr std::string_view kKey = "password=";
  for (std::size_t i = 0; i + kKey.size() <= v.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < kKey.size() && match; ++k)
      match = std::tolower(static_cast<unsigned char>(v[i + k])) == kKey[k];
    if (!match || (i > 0 && !std::isspace(static_cast<unsigned char>(v[i - 1])) &&
                   v[i - 1] != '?' && v[i - 1] != '&'))
      continue;
    from = i + kKey.size();
    to = from;
    while (to < v.size() && !std::isspace(static_cast<unsigned char>(v[to])) && v[to] != '&') ++to;
    return true;
  }
  return false;
}

bool password_at(std::string_view v, std::size_t& from, std::size_t& to) {
  return uri_password(v, from, to) || keyword_password(v, from, to);
}

}  // namespace

bool holds_password(std::string_view value) {
  std::size_t from = 0, to = 0;
  return password_at(value, from, to);
}

std::string without_password(std::string_view value) {
  std::string out(value);
  std::size_t from = 0, to = 0;
  while (password_at(std::string_view(out), from, to) && out.compare(from, to - from, "***") != 0)
    out.replace(from, to - from, "***");
  return out;
}

}  // namespace qk::config
