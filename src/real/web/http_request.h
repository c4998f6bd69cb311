#pragma once
// The head of an HTTP request as the web door reads it: the request line
// and the header fields, at most kHttpHeadRoom bytes in all. Bytes in, a
// record out; nothing here waits or touches a socket.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The most a request's head may take, its last line end included.
inline constexpr std::size_t kHttpHeadRoom = 4096;

struct HttpRequest {
  std::string method;
  std::string target;   // as sent, the query included
  std::string version;  // "HTTP/1.1"
  // The fields in order, names in lower case, values without the blanks
  // around them.
  std::vector<std::pair<std::string, std::string>> fields;

  // The field's value; several of the name are joined with ", " as HTTP
  // allows. Empty when there is none.
  std::string field(std::string_view name) const;
  int count(std::string_view name) const;
  // The target's path, without its query.
  std::string_view path() const;
};

enum class HttpHead : unsigned char {
  incomplete,  // no empty line yet, and room for one
  complete,    // *length: the head's bytes, its empty line included
  too_large,   // no empty line within kHttpHeadRoom
  malformed,   // not a request line and fields
};

// Looks for the head at the start of `bytes`; complete fills `out`. Lines
// end in CR LF; a bare LF is taken too.
HttpHead http_read_head(std::string_view bytes, HttpRequest* out, std::size_t* length);

// Whether a comma-separated field value holds `token`, without regard to case.
bool http_has_token(std::string_view value, std::string_view token);
