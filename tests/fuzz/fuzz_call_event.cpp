// A call event against whatever a remote host may send: the logon, the
// directory changes, the transfer questions, the XModem transfers and the
// goodbye must end within their limits, and the event's log block must end
// with its last line, for any bytes. The first byte chooses carrier watching
// and the transfers; the rest is the remote host's side of the line, a few
// bytes every 50 ms once the call is up, after which the line drops.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/waiting_loop.h"
#include "machine/pump.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

class RemoteBytes : public PumpSource {
 public:
  RemoteBytes(FakeHayes& modem, const std::uint8_t* data, std::size_t size)
      : modem_(modem), data_(data), size_(size) {}
  void service(const std::vector<pollfd>& /*fds*/, std::int64_t now) override {
    if (!modem_.online() || now < next_) return;
    if (pos_ == size_) {
      modem_.drop_carrier();
      return;
    }
    const std::size_t n = std::min<std::size_t>(16, size_ - pos_);
    modem_.caller_sends(std::string(reinterpret_cast<const char*>(data_ + pos_), n));
    pos_ += n;
    next_ = now + 50;
  }
  std::int64_t next_wakeup_ms() override { return modem_.online() ? next_ : -1; }
  std::uint64_t activity() const { return pos_; }

 private:
  FakeHayes& modem_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int64_t next_ = 0;
};

const char* const kTransfers[] = {
    "SEND:PERSONAL,OUT.TXT,1,N\nRECEIVE:FILES,NEWS.TXT,2,N\n",
    "SEND:,OUT.TXT,2,Y\nSEND:personal,OUT.TXT,1,N\n",
    "RECEIVE:,NEWS.TXT,1,N\nRECEIVE:PERSONAL,NEWS.TXT,2,N\n",
    "",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  std::string extra = (options & 1) ? "CARRIER:Y\n" : "";
  extra += "CALL:9900,ATDT5551212,ANN,LEE,PW,0\n";
  extra += kTransfers[(options >> 1) & 3];
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n", extra));
  if (host.startup_error) std::abort();
  host.write_file("OUT.TXT", std::string(300, 'x'));
  RemoteBytes remote(host.sim.modem, data + 1, size - 1);
  host.sim.add_source(&remote, [&remote] { return remote.activity(); });

  const std::int64_t start = host.sim.now();
  waiting_pass(host.hs, host.flags);
  // Every stage has its own limit; all of them together stay far below this.
  if (host.sim.now() - start > 60LL * 60 * 1000) std::abort();
  if (host.sim.modem.online() || host.hs.session.in_personal_dir != 0) std::abort();
  const std::string log = host.log();
  if (log.find("\r\nExecuting Call Event #1 on ") != 0) std::abort();
  const std::size_t last = log.rfind("\tEvent concluded on ");
  if (last == std::string::npos || log.find("\r\n", last) != log.size() - 2) std::abort();
  return 0;
}
