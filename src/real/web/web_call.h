#pragma once
// One connection at the web door, from the socket the host accepted to its
// end: the session's bytes moved to and from the socket in the one pump.
// Until its request is read it holds nothing of the line: a page is
// served and the connection closes; the upgrade at /call makes it a call,
// open at once, which the modem rings the line with or tells it is busy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "real/vmodem/door_call.h"
#include "real/web/web_session.h"

class WebDoor;

class WebCall final : public DoorCall {
 public:
  // Takes over fd, a connected non-blocking socket; peer is its address.
  WebCall(const WebDoor& door, int fd, std::string peer, std::int64_t now);
  ~WebCall() override;
  WebCall(const WebCall&) = delete;
  WebCall& operator=(const WebCall&) = delete;

  int fd() const override { return fd_; }
  short poll_events() const override;
  std::int64_t next_wakeup_ms() const override { return session_.next_wakeup_ms(); }
  void service(short revents, std::int64_t now) override;
  void flush() override;
  Stage stage() const override;

  std::size_t read(std::uint8_t* buf, std::size_t max) override { return session_.read(buf, max); }
  std::size_t held_for_host() const override { return session_.held_for_host(); }
  std::size_t write(const std::uint8_t* p, std::size_t n) override { return session_.write(p, n); }
  void busy(std::string_view text, std::int64_t now) override;
  // The text in a frame, then the close 1008, before the line is rung.
  void refuse(std::string_view text, std::int64_t now) override;
  void hang_up(std::int64_t now) override;
  std::string_view door() const override { return "web"; }
  std::string caller_address() const override { return session_.address(); }
  bool refused_call() const override {
    return session_.asked_for_call() && !session_.upgraded() && session_.http_status() != 0;
  }
  const std::string& end_reason() const override { return session_.end_reason(); }


 private:
  void pull(std::int64_t now);
  void finish();

  WebSession session_;
  int fd_;
  bool write_shut_ = false;
};
