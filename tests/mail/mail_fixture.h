#pragma once
// A host with three accounts and the message base's levels, for the mail
// tests: Alice Smith (level 5, mail file ALICESMI.CV), Bob Jones (level 3,
// below the public level) and Ann Sysop (level 10, the operator level).

#include <string>
#include <vector>

#include "sim/sim_session.h"
#include "state/host_state.h"

inline const std::string kMailUsers =
    "USER:Alice Smith apw 5\n"
    "USER:Bob Jones bpw 3\n"
    "USER:Ann Sysop boss 10\n";
inline const std::string kMailLevels = "SYSOP:10\nPUBLIC:4\nPRIVATE:2\n";

inline constexpr std::int16_t kAlice = 0;
inline constexpr std::int16_t kBob = 1;
inline constexpr std::int16_t kAnn = 2;

// One message as the file holds it.
inline std::string mail_message(const std::string& from, const std::vector<std::string>& lines,
                                const std::string& stamp = "Fri Aug 06 14:05:09 1993") {
  std::string m = "FROM: " + from + " on " + stamp + "\r\n\r\n\r\n";
  for (const std::string& l : lines) m += l + "\r\n";
  return m + ".\r\n";
}

// A caller online as an account, in expert mode unless asked otherwise;
// each command runs on a command line and gives back what the caller got.
struct MailHost {
  explicit MailHost(std::int16_t account = kAlice, const std::string& extra = "")
      : host(sim_config(kMailUsers, kMailLevels + extra)) {
    host.answer();
    host.hs.session.current_user = account;
    host.hs.session.expert_mode = 1;
  }
  template <typename F>
  std::string run(const std::string& line, F command) {
    (void)host.hs.response.assign(line);
    std::size_t from = host.mark();
    command(host.hs);
    return host.received_from(from);
  }
  SimCaller& caller() { return host.caller(); }
  SimSession host;
};
