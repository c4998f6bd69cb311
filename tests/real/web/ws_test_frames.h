/*
 * Builds WebSocket frames as raw bytes and takes raw bytes apart again, without touching a socket.
 * Going out, the short form of frame fills a FrameParts and passes it to the full one, which can
 * also write unmasked or overlong forms. Coming in, frames returns the complete frames at the
 * front of a buffer and how many bytes they took, so a caller can keep the tail and add to it.
 */
#pragma once
// A browser's side of the WebSocket in tests: the frames a caller sends
// (masked, as a client must, unless told otherwise) and a reader of the
// door's frames.

#include <cstdint>
#include <string>
#include <vector>

namespace ws_test {

struct FrameParts {
  std::uint8_t opcode = 2;
  std::string payload;
  bool fin = true;
  bool masked = true;
  std::uint8_t rsv = 0;
  int length_form = 0;  // 0 the shortest; 126 or 127 forces that form
};

inline std::string frame(const FrameParts& f) {
  std::string out;
  out.push_back(static_cast<char>((f.fin ? 0x80 : 0) | (f.rsv << 4) | (f.opcode & 0x0f)));
  const std::uint64_t n = f.payload.size();
  const std::uint8_t mask_bit = f.masked ? 0x80 : 0;
  // Payloads of 125, 126 and 65536 bytes get forms 0, 126 and 127.
  int form = f.length_form ? f.length_form : (n < 126 ? 0 : n < 0x10000 ? 126 : 127);
  if (form == 0) {
    out.push_back(static_cast<char>(mask_bit | n));
  } else {
    out.push_back(static_cast<char>(mask_bit | form));
    // Most significant byte first: 300 in form 126 goes out as 0x01 0x2C.
    for (int i = form == 126 ? 1 : 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  }
  // A fixed key keeps the output the same on every run.
  const std::uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
  if (f.masked) out.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < f.payload.size(); ++i)
    out.push_back(static_cast<char>(f.payload[i] ^ (f.masked ? key[i % 4] : 0)));
  return out;
}

inline std::string frame(std::uint8_t opcode, const std::string& payload) {
  FrameParts f;
  f.opcode = opcode;
  f.payload = payload;
  return frame(f);
}

// Big-endian, so 1000 becomes 0x03 0xE8.
inline std::string close_payload(std::uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
}

struct Frame {
  std::uint8_t opcode;
  std::string payload;
};

// The door's frames in `bytes`, whole ones only; *used says how far.
inline std::vector<Frame> frames(const std::string& bytes, std::size_t* used = nullptr) {
  std::vector<Frame> out;
  std::size_t i = 0;
  while (i + 2 <= bytes.size()) {
    std::size_t at = i;
    std::uint8_t op = bytes[at] & 0x0f;
    // Drops the mask bit; no key is skipped later, so frames must arrive unmasked.
    std::uint64_t n = static_cast<std::uint8_t>(bytes[at + 1]) & 0x7f;
    at += 2;
    int extra = n == 126 ? 2 : n == 127 ? 8 : 0;
    if (at + extra > bytes.size()) break;
    if (extra) {
      n = 0;
      for (int k = 0; k < extra; ++k) n = (n << 8) | static_cast<std::uint8_t>(bytes[at + k]);
      at += extra;
    }
    // Leaves i at the start of the incomplete frame.
    if (at + n > bytes.size()) break;
    out.push_back(Frame{op, bytes.substr(at, n)});
    i = at + n;
  }
  if (used) *used = i;
  return out;
}

// Gives 0 for other opcodes and for a close without a code.
inline std::uint16_t close_code(const Frame& f) {
  if (f.opcode != 8 || f.payload.size() < 2) return 0;
  const auto hi = static_cast<std::uint8_t>(f.payload[0]), lo = static_cast<std::uint8_t>(f.payload[1]);
  return static_cast<std::uint16_t>((hi << 8) | lo);
}

// Each header in `more` must bring its own CRLF; passing a value replaces the Origin line.
inline std::string upgrade_request(const std::string& more = "Origin: http://bbs.test:8080\r\n") {
  return "GET /call HTTP/1.1\r\nHost: bbs.test:8080\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         more + "\r\n";
}

}  // namespace ws_test
