#pragma once
// The simulated line: the modem side of the host's serial port on the
// virtual clock. What the far end sends reaches the host when it is due;
// everything the host writes is recorded with its time and handed to the
// far end (a fake modem, a scripted caller).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/line.h"
#include "real/vmodem/call_record.h"
#include "real/vmodem/charset.h"

class VirtualClock;
class SimLine;

// Whatever sits on the far side of the line.
class FarEnd {
 public:
  virtual ~FarEnd() = default;
  virtual void on_host_bytes(std::string_view bytes, std::int64_t now) = 0;
  virtual void on_modem_control(bool /*dtr*/, bool /*rts*/, std::int64_t /*now*/) {}
  // Every pump turn, for timed behaviour; says when it next needs one.
  virtual void on_turn(std::int64_t /*now*/) {}
  virtual std::int64_t next_wakeup_ms() { return -1; }
};

class SimLine : public Line {
 public:
  struct Write {
    std::int64_t at;
    std::string bytes;
  };

  explicit SimLine(VirtualClock& clock) : clock_(clock) {}

  void attach(FarEnd* far) { far_ = far; }
  std::int64_t now() const;

  // The far end's side.
  void send(std::string_view bytes, std::int64_t at_ms = -1);  // -1: now
  void set_carrier(bool on);
  void set_ring(bool on);
  // While false the line takes nothing the host writes (a stalled line).
  void set_accepting(bool on) { accepting_ = on; }
  // A caller whose terminal speaks UTF-8, on a line that translates for
  // it as the virtual modem does: what the far end gets and sends is UTF-8,
  // but while the host has made the line transparent.
  void translate_charset(bool on);
  bool transparent() const { return transparent_; }

  // A record of calls in the file at path, kept with the virtual modem's
  // own CallRecord, for calls that come by door from peer. The far end says
  // when a call connects (with the line that says so) and who ended it.
  void keep_record(const std::string& path, std::string door = "telnet", std::string peer = "192.0.2.7:1024");
  void record_connected(std::string_view what);
  void record_dropped(std::string_view by);
  void record_host_hung_up();

  // What the host did.
  const std::string& sent() const { return sent_; }
  const std::vector<Write>& writes() const { return writes_; }
  void clear_sent() {
    std::string().swap(sent_);
    std::vector<Write>().swap(writes_);
  }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  std::int32_t speed() const { return speed_; }
  bool input_wanted() const { return input_wanted_; }
  std::size_t waiting() const { return inbound_.size(); }  // bytes not yet read, due or not
  // Changes the host could see: bytes moved either way, carrier or ring.
  std::uint64_t activity() const { return activity_; }

  // Line.
  std::size_t read(std::uint8_t* buf, std::size_t max) override;
  std::size_t write(const std::uint8_t* buf, std::size_t n) override;
  void set_modem_control(bool dtr, bool rts) override;
  bool carrier_detect() override { return carrier_; }
  bool ring_indicator() override { return ring_; }
  void set_speed(std::int32_t bps) override { speed_ = bps; }
  void set_input_wanted(bool wanted) override { input_wanted_ = wanted; }
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;
  void record(std::string_view event) override;
  void record_end(std::string_view reason) override;
  void set_transparent(bool on) override;

 private:
  struct Inbound {
    std::int64_t at;
    std::uint8_t byte;
  };
  VirtualClock& clock_;
  FarEnd* far_ = nullptr;
  std::deque<Inbound> inbound_;
  std::string sent_;
  std::vector<Write> writes_;
  bool carrier_ = false;
  bool ring_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  bool accepting_ = true;
  bool input_wanted_ = true;
  std::int32_t speed_ = 0;
  bool utf8_ = false;
  bool transparent_ = false;
  CharsetLine charset_;
  std::uint64_t activity_ = 0;
  std::unique_ptr<CallRecord> record_;  // none unless kept
  std::string record_door_;
  std::string record_peer_;
};
