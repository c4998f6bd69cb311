#pragma once
// What the web door answers a request's head: a page file, the opening of
// a call (the WebSocket upgrade at /call), or a refusal with its HTTP
// status. Plain functions on the request; the SHA-1 and base64 of the
// upgrade's accept key are OpenSSL's.
//
// The upgrade is safe by default: a browser's Origin must be the page's
// own (the scheme and the Host the request names) or one the sysop listed;
// a request without an Origin comes from no browser and is let through.
// X-Forwarded-For is believed only from an address the sysop named as its
// proxy, and then the caller is the nearest address in it that is not one
// of those proxies.

#include <string>
#include <string_view>
#include <vector>

#include "real/web/http_request.h"
#include "real/web/web_pages.h"

struct WebDoorRules {
  std::vector<std::string> origins;  // besides the page's own, e.g. "https://bbs.example.org"
  std::vector<std::string> proxies;  // addresses, e.g. "127.0.0.1", "::1"
};

// The path a browser calls at.
inline constexpr std::string_view kWebCallPath = "/call";

struct WebAnswer {
  enum class Kind : unsigned char { page, call, refusal };
  Kind kind = Kind::refusal;
  int status = 400;
  const WebPage* page = nullptr;  // page
  bool head_only = false;         // page: a HEAD request
  std::string accept;             // call: the Sec-WebSocket-Accept value
  std::string reason;             // refusal: in a few words, for the record
};

WebAnswer web_answer(const HttpRequest& req, const WebPages& pages, const WebDoorRules& rules);

// base64(SHA-1(key + the protocol's GUID)).
std::string web_accept_key(std::string_view key);

// The caller's address: the TCP peer's ("ADDR:PORT", "[ADDR]:PORT"), or,
// from a listed proxy, the one its X-Forwarded-For names ("ADDR", "[ADDR]").
std::string web_caller_address(const HttpRequest& req, std::string_view peer, const std::vector<std::string>& proxies);

// The address part of a peer as the door writes it: "ADDR:PORT" gives ADDR,
// "[ADDR]:PORT" and "[ADDR]" give ADDR.
std::string_view web_address_of(std::string_view peer);

// A whole response: the status line, the fields, and the body unless
// head_only. Every response but the upgrade closes its connection.
std::string http_response(int status, std::string_view type, std::string_view body, bool head_only = false,
                          std::string_view more_fields = {});
// The upgrade's 101 response.
std::string http_upgrade_response(std::string_view accept);
