/*
 * Decides what a parsed request gets and builds the response texts. web_answer checks method,
 * version and Host first, then either the upgrade's fields or the page table, and returns a
 * verdict without sending a thing. web_caller_address separately works out whom to name as the
 * caller, comparing addresses in one normal form. The functions keep no state between calls.
 */
#include "real/web/web_handshake.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <algorithm>

#include "base/dos_text.h"

namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

WebAnswer refusal(int status, std::string reason) {
  WebAnswer a;
  a.kind = WebAnswer::Kind::refusal;
  a.status = status;
  a.reason = std::move(reason);
  return a;
}

// A key is 16 bytes in base64: 24 characters, the last two "==".
bool good_key(std::string_view key) {
  // The length is checked first, so that out holds the decoded bytes and the 22 characters before
  // the padding are there. EVP_DecodeBlock counts padding as zero bytes: 24 characters give 24 / 4
  // * 3 = 18, not 16.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  unsigned char out[24];
  std::string k(key);
  return EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(k.data()), 24) == 18;
}

// The Host field's name and port, in lower case: what an origin names.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool origin_allowed(const HttpRequest& req, const WebDoorRules& rules) {
  if (req.count("origin") == 0) return true;
  if (req.count("origin") > 1) return false;
  const std::string origin = folded(req.field("origin"));
  const std::string host = folded(req.field("host"));
  if (!host.empty() && req.count("host") == 1 && (origin == "http://" + host || origin == "https://" + host))
    return true;
  return std::any_of(rules.origins.begin(), rules.origins.end(),
                     [&](const std::string& o) { return folded(o) == origin; });
}

// A plain address (no port), normalised; empty when it is none.
std::string plain_address(std::string_view text) {
  std::string s(text);
  // inet_pton takes no brackets. Going to binary and back gives one spelling for each address:
  // "0:0:0:0:0:0:0:1" and "[::1]" both come out as "[::1]", so callers can compare plain strings.
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  unsigned char buf[16];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1 && inet_ntop(AF_INET, buf, out, sizeof out)) return out;
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1 && inet_ntop(AF_INET6, buf, out, sizeof out))
    return std::string("[") + out + "]";
  return "";
}

bool is_proxy(std::string_view address, const std::vector<std::string>& proxies) {
  // address must already be in plain_address's form. The test for empty matters, as a listed proxy
  // that is no address also normalises to "" and would match a peer that is none.
  return std::any_of(proxies.begin(), proxies.end(),
                     [&](const std::string& p) { return plain_address(p) == address && !address.empty(); });
}

}  // namespace

std::string web_accept_key(std::string_view key) {
  std::string text(key);
  text += kGuid;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The key goes in as its base64 text, not decoded. SHA-1 gives 20 bytes, which become 28
  // characters.
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr) != 1) return "";
  // Base64 makes 4 characters of each 3 bytes begun; the one more is for the NUL that
  // EVP_EncodeBlock writes.
  unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(out, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

std::string_view web_address_of(std::string_view peer) {
  if (!peer.empty() && peer.front() == '[') {
    // "[::1]:5000" has its bracket at 4, so 3 characters from 1 give "::1". Without a closing
    // bracket the text comes back whole.
    std::size_t close = peer.find(']');
    return close == std::string_view::npos ? peer : peer.substr(1, close - 1);
  }
  // The first colon ends the address, so an IPv6 address must come in brackets: a bare "fe80::1"
  // would be cut to "fe80".
  std::size_t colon = peer.find(':');
  return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

std::string web_caller_address(const HttpRequest& req, std::string_view peer, const std::vector<std::string>& proxies) {
  std::string peer_addr = plain_address(web_address_of(peer));
  if (!is_proxy(peer_addr, proxies) || req.count("x-forwarded-for") == 0) return std::string(peer);
  // From the right: each proxy added the address it was called from.
  std::string list = req.field("x-forwarded-for");
  std::string found;
  std::string_view rest = list;
  while (!rest.empty()) {
    std::size_t comma = rest.rfind(',');
    std::string_view item = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    std::string a = plain_address(item);
    if (a.empty()) break;  // not an address: what lies to its left is not believed either
    found = a;
    if (!is_proxy(a, proxies)) break;
  }
  // When all the entries are proxies the leftmost stands; when the rightmost is no address, the
  // peer does.
  return found.empty() ? std::string(peer) : found;
}

WebAnswer web_answer(const HttpRequest& req, const WebPages& pages, const WebDoorRules& rules) {
  const bool head = req.method == "HEAD";
  if (req.method != "GET" && !head) return refusal(405, "method not allowed");
  if (req.version != "HTTP/1.1" || req.count("host") != 1) return refusal(400, "bad request");
  if (req.path() == kWebCallPath) {
    if (head) return refusal(405, "method not allowed");
    // Connection may list several tokens, as in "keep-alive, Upgrade", so a token is looked for
    // rather than the whole value compared.
    if (!http_has_token(req.field("upgrade"), "websocket") || !http_has_token(req.field("connection"), "upgrade"))
      return refusal(426, "no upgrade");
    if (req.field("sec-websocket-version") != "13") return refusal(426, "version");
    if (req.count("sec-websocket-key") != 1 || !good_key(req.field("sec-websocket-key")))
      return refusal(400, "bad key");
    if (!origin_allowed(req, rules)) return refusal(403, "origin not allowed");
    WebAnswer a;
    a.kind = WebAnswer::Kind::call;
    a.status = 101;
    a.accept = web_accept_key(req.field("sec-websocket-key"));
    return a;
  }
  const WebPage* page = pages.find(req.path());
  if (!page) return refusal(404, "not found");
  WebAnswer a;
  a.kind = WebAnswer::Kind::page;
  a.status = 200;
  // Points into pages, which must stay unchanged while the answer is in use.
  a.page = page;
  a.head_only = head;
  return a;
}

namespace {

std::string_view status_text(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

}  // namespace

std::string http_response(int status, std::string_view type, std::string_view body, bool head_only,
                          std::string_view more_fields) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + std::string(status_text(status)) + "\r\n";
  r += "Content-Type: " + std::string(type) + "\r\n";
  // The size is the body's even for HEAD, which tells the length a GET would have.
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // The page's own files only, nothing framed elsewhere.
  r += "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\nCache-Control: no-cache\r\n";
  // Each extra field must bring its own CRLF, since the next field follows directly.
  r += more_fields;
  r += "Connection: close\r\n\r\n";
  if (!head_only) r += body;
  return r;
}

std::string http_upgrade_response(std::string_view accept) {
  // The blank line ends HTTP on this connection: what follows is frames, hence no length and no
  // close.
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         std::string(accept) + "\r\n\r\n";
}
