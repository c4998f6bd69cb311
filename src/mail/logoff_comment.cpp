// The question asked before a caller leaves, with the comment to the
// operator it may lead to, then the goodbye.

#include "base/dos_text.h"
#include "comm/serial_port.h"
#include "input/caller_io.h"
#include "mail/mail.h"
#include "services/text_file.h"
#include "state/host_state.h"

std::int16_t comment_at_logoff(HostState& hs) {
  say_newlines(hs, 2, 0);
  say(hs, "    Leave a comment to the SysOp ([Y]/{N}) or [R]eturn to Corvalen?  ");
  std::string answer;
  if (read_line(hs, 1, answer, kEchoChars, 60000) == 0 && !answer.empty()) {
    if (answer[0] == 'R' || answer[0] == 'r') return -1;
    // The caller still leaves once the comment is written or abandoned.
    if (is_yes(answer)) mail_enter(hs, 1);
  }
  say_newlines(hs, 5, 0);
  show_text_file(hs, "CORVALEN.BYE", kTextPlain);
  say_newlines(hs, 5, 0);
  // The goodbye must reach the caller before the hang-up.
  if (hs.port != nullptr) port_wait_sent(hs, *hs.port);
  return 0;
}
