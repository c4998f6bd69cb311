/*
 * Parses an HTTP request head from a buffer, starting over on each call and keeping nothing
 * between calls. After an incomplete result the same bytes must therefore come again with more
 * behind them. The request is built in a local record, so the caller's record and length change
 * only on a complete head.
 */
#include "real/web/http_request.h"

#include <algorithm>

#include "base/dos_text.h"

namespace {

bool is_token_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Two spaces in a row make an empty target, and a third space fails the version's size check.
// Nothing is stored until all three parts have passed.
bool parse_request_line(std::string_view line, HttpRequest* out) {
  std::size_t a = line.find(' ');
  if (a == std::string_view::npos || a == 0) return false;
  std::size_t b = line.find(' ', a + 1);
  if (b == std::string_view::npos || b == a + 1) return false;
  std::string_view method = line.substr(0, a), target = line.substr(a + 1, b - a - 1), version = line.substr(b + 1);
  if (!std::all_of(method.begin(), method.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
    return false;
  if (std::any_of(target.begin(), target.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u <= 0x20 || u >= 0x7f;
      }))
    return false;
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1.") return false;
  out->method = std::string(method);
  out->target = std::string(target);
  out->version = std::string(version);
  return true;
}

// A blank before the colon fails the name check. Only the first colon splits, so "Host: a:80"
// gives "host" and "a:80"; an empty value is accepted.
bool parse_field(std::string_view line, HttpRequest* out) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = line.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
    return false;
  std::string_view value = trimmed(line.substr(colon + 1));
  if (std::any_of(value.begin(), value.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
      }))
    return false;
  out->fields.emplace_back(lower(name), std::string(value));
  return true;
}

}  // namespace

// The name must be given in lower case, as the stored ones are compared exactly. An empty result
// may also be a field with an empty value; count() tells the two apart.
std::string HttpRequest::field(std::string_view name) const {
  std::string v;
  for (const auto& [n, value] : fields) {
    if (n != name) continue;
    if (!v.empty()) v += ", ";
    v += value;
  }
  return v;
}

int HttpRequest::count(std::string_view name) const {
  return static_cast<int>(std::count_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; }));
}

// The view points into target, so it lasts only while that string is unchanged.
std::string_view HttpRequest::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

HttpHead http_read_head(std::string_view bytes, HttpRequest* out, std::size_t* length) {
  std::string_view room = bytes.substr(0, kHttpHeadRoom);
  HttpRequest req;
  std::size_t pos = 0;
  bool first = true;
  for (;;) {
    std::size_t lf = room.find('\n', pos);
    // A head that ends exactly at byte 4096 is still complete, because the search covers that byte
    // before the size is tested.
    if (lf == std::string_view::npos) return bytes.size() >= kHttpHeadRoom ? HttpHead::too_large : HttpHead::incomplete;
    std::string_view line = room.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = lf + 1;
    if (line.empty()) {
      if (first) return HttpHead::malformed;
      *out = std::move(req);
      *length = pos;
      return HttpHead::complete;
    }
    // A folded line (obsolete in HTTP/1.1) is refused as a malformed head.
    const bool folded = line.front() == ' ' || line.front() == '\t';
    // A request line that starts with a blank needs no folding test: its method would be empty or
    // hold a tab, and both are refused.
    bool ok = first ? parse_request_line(line, &req) : !folded && parse_field(line, &req);
    if (!ok) return HttpHead::malformed;
    first = false;
  }
}

// Whole items are compared: "keep-alive, Upgrade" holds "upgrade", but "upgrade2" does not.
bool http_has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view item = trimmed(value.substr(0, comma));
    if (equal_folded(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}
