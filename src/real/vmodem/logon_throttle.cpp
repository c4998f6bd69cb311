#include "real/vmodem/logon_throttle.h"

#include <algorithm>

namespace {

constexpr std::string_view kMappedV4 = "::ffff:";

}  // namespace

std::string caller_address(std::string_view peer) {
  std::string_view host = peer;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    // An IPv4 caller of a socket that listens on both.
    if (host.size() > kMappedV4.size() && host.substr(0, kMappedV4.size()) == kMappedV4 &&
        host.find(':', kMappedV4.size()) == std::string_view::npos)
      host.remove_prefix(kMappedV4.size());
    return std::string(host);
  }
  const std::size_t colon = host.rfind(':');
  // Two colons are an IPv6 address without brackets, and without a port.
  if (colon != std::string_view::npos && host.find(':') == colon) host = host.substr(0, colon);
  return std::string(host);
}

bool is_counted_logon_failure(std::string_view event) {
  constexpr std::string_view kWord = "logon-failed";
  if (event.substr(0, kWord.size()) != kWord) return false;
  if (event.size() > kWord.size() && event[kWord.size()] != ' ') return false;
  // A host that does not watch the carrier takes the modem's own NO
  // CARRIER, after the caller hung up at the name prompt, for a name: no
  // caller tried that one.
  if (event.find(" name=\"NO CARRIER\" ") != std::string_view::npos) return false;
  // The reason is the event's last field.
  return event.ends_with(" why=\"no such account\"") || event.ends_with(" why=\"wrong password\"");
}

bool throttle_failed_logon(LogonThrottle& t, std::string_view address, std::int64_t now_ms) {
  const ThrottleSettings& s = t.settings;
  if (s.failures <= 0 || s.capacity == 0) return false;
  auto it = t.addresses.find(std::string(address));
  if (it == t.addresses.end()) {
    if (t.addresses.size() >= s.capacity) {
      auto oldest = std::min_element(t.addresses.begin(), t.addresses.end(), [](const auto& a, const auto& b) {
        return a.second.heard_ms < b.second.heard_ms;
      });
      t.addresses.erase(oldest);
    }
    it = t.addresses.emplace(std::string(address), ThrottledAddress{}).first;
  }
  ThrottledAddress& a = it->second;
  a.heard_ms = now_ms;
  std::erase_if(a.failed_ms, [&](std::int64_t at) { return now_ms - at >= s.window_ms; });
  a.failed_ms.push_back(now_ms);
  if (static_cast<int>(a.failed_ms.size()) < s.failures) return false;
  a.failed_ms.clear();
  const bool begins = a.refused_until_ms <= now_ms;
  a.refused_until_ms = now_ms + s.refusal_ms;
  return begins;
}

std::int64_t throttle_refused_ms(const LogonThrottle& t, std::string_view address, std::int64_t now_ms) {
  if (t.settings.failures <= 0) return 0;
  auto it = t.addresses.find(std::string(address));
  if (it == t.addresses.end()) return 0;
  return std::max<std::int64_t>(0, it->second.refused_until_ms - now_ms);
}

std::string throttle_refusal_text(std::int64_t refused_ms) {
  const std::int64_t minutes = std::max<std::int64_t>(1, (refused_ms + 59999) / 60000);
  return "\r\nToo many failed logons from your address. Please call again in " + std::to_string(minutes) +
         (minutes == 1 ? " minute" : " minutes") + ".\r\n";
}
