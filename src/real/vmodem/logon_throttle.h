#pragma once
// Callers whose logons keep failing are kept off the line for a while: a
// bot trying names and passwords must not hold the one line. Per address
// (IPv4 or IPv6, without the port; an IPv4 address an IPv6 socket saw as
// ::ffff:a.b.c.d is that IPv4 address): after `failures` failed logons
// within `window_ms`, the address is refused for `refusal_ms`. Only a name
// that matches no account and a wrong password count: a caller whose line
// went quiet has not tried anything.
//
// A plain record and functions on it, time in and verdicts out, for every
// door of the line to ask before the caller costs the host anything. The
// table holds at most `capacity` addresses; when it is full the one heard
// of longest ago goes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ThrottleSettings {
  int failures = 3;  // 0: nobody is refused
  std::int64_t window_ms = 10 * 60 * 1000;
  std::int64_t refusal_ms = 15 * 60 * 1000;
  std::size_t capacity = 1024;
};

struct ThrottledAddress {
  std::vector<std::int64_t> failed_ms;  // the failures within the window, oldest first
  std::int64_t refused_until_ms = -1;
  std::int64_t heard_ms = 0;  // its last failure
};

struct LogonThrottle {
  ThrottleSettings settings;
  std::unordered_map<std::string, ThrottledAddress> addresses;
};

// The address of a caller as the line writes it: "10.0.0.5" of
// "10.0.0.5:4711", "2001:db8::1" of "[2001:db8::1]:4711", "10.0.0.5" of
// "[::ffff:10.0.0.5]:4711".
std::string caller_address(std::string_view peer);

// Whether an event of the host's for a call is a failed logon that counts.
bool is_counted_logon_failure(std::string_view event);

// A failed logon from the address at now_ms; true when it begins a refusal.
bool throttle_failed_logon(LogonThrottle& t, std::string_view address, std::int64_t now_ms);

// How long a caller from the address is still refused at now_ms; 0 when
// it is not.
std::int64_t throttle_refused_ms(const LogonThrottle& t, std::string_view address, std::int64_t now_ms);

// What a refused caller is told before the line closes, one line of text,
// with the minutes left.
std::string throttle_refusal_text(std::int64_t refused_ms);
