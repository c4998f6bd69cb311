/*
 * Rings for the operator on a caller's behalf and runs the chat if the page is answered.
 * page_operator calls ring_once for each bell; ring_once watches the caller's port, the host's
 * keyboard and the termination request until the bell's time is up, and its PageEnd result decides
 * whether to ring again, stop or enter operator_chat. Each page from a remote session leaves one
 * outcome in the call record, and a chat adds its own start and end entries.
 */
#include "services/operator_chat.h"

#include <fmt/format.h>

#include "base/record_fields.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "input/caller_io.h"
#include "input/edit_line.h"
#include "log/call_record.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "services/menus.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr int kPageBells = 15;
constexpr std::int32_t kChatTimeoutMs = 3600000;  // an hour without a key, then the next line end
// 15 bells of 2000 ms make the 30 seconds announced to the caller; change the three together.
constexpr std::int32_t kBellPeriodMs = 2000;

// kGoOn lets the page continue; kEnded covers both a key from the caller and a host told to end.
enum class PageEnd { kGoOn, kEnded, kAnswered };

// One key at the host's keyboard during the page: F1 answers it, any other
// key is read and ignored.
PageEnd operator_key(HostState& hs, Keyboard& kb) {
  // F1 arrives as two reads, the extended marker and then a scan code. The second must be taken
  // here too, or it would be read later as a key of its own.
  if (kb.read_key() != pc_key::kExtended) return PageEnd::kGoOn;
  const int scan = kb.key_waiting() ? kb.read_key() : keyboard_wait_key(*hs.machine);
  return scan == pc_key::kF1 ? PageEnd::kAnswered : PageEnd::kGoOn;
}

// One bell and the two seconds after it.
PageEnd ring_once(HostState& hs) {
  // Set before the bell is sent, so the time spent sending counts towards the two seconds.
  deadline_set(hs, kBellPeriodMs);
  say(hs, "\a");
  Keyboard& kb = *hs.machine->keyboard;
  while (deadline_passed(hs) == 0) {
    if (hs.port != nullptr && port_get_byte(*hs.port) != -1) return PageEnd::kEnded;
    if (kb.key_waiting()) {
      if (operator_key(hs, kb) == PageEnd::kAnswered) return PageEnd::kAnswered;
      continue;
    }
    // A host told to end does not ring on.
    if (hs.machine->termination() != 0) return PageEnd::kEnded;
    hs.machine->idle();
  }
  return PageEnd::kGoOn;
}

}  // namespace

void page_operator(HostState& hs) {
  if (hs.session.local_mode != 0) return;
  if (hs.settings.chat_enabled == 0) {
    call_record(hs, "page outcome=unavailable");
    say_newlines(hs, 1, 0);
    say(hs, "\tSorry! Operator is unavailable.");
    say_newlines(hs, 1, 0);
    press_enter_unless_expert(hs, 120000);
    return;
  }
  say_newlines(hs, 1, 0);
  say(hs, "\tPaging operator for 30 seconds. Press any key to cancel.");
  say_newlines(hs, 1, 0);
  // The index is checked against both ends of the table because it can be negative when no account
  // is logged on; the page then goes ahead without a name.
  if (hs.session.current_user >= 0 && hs.session.current_user < static_cast<std::int16_t>(hs.tables.users.size())) {
    const UserAccount& caller = hs.tables.users[static_cast<std::size_t>(hs.session.current_user)];
    console_print(hs, fmt::format("\n\t{} {} is Paging...\n", caller.first_name.view(), caller.last_name.view()));
  }
  console_print(hs, "\tSysOp - Press <F1> to initiate Chat, then <F1> to cancel\n");
  for (int bell = 0; bell < kPageBells; ++bell) {
    const PageEnd end = ring_once(hs);
    if (end == PageEnd::kAnswered) {
      call_record(hs, "page outcome=answered");
      operator_chat(hs);
    } else if (end == PageEnd::kEnded) {
      // kEnded does not say who ended the page, so the termination request is asked again to
      // choose the outcome.
      call_record(hs, hs.machine->termination() != 0 ? "page outcome=ended" : "page outcome=cancelled");
    }
    if (end != PageEnd::kGoOn) return;
  }
  call_record(hs, "page outcome=unanswered");
}

void operator_chat(HostState& hs) {
  // The monotonic clock keeps the duration right if the time of day is changed during the chat.
  // Whole seconds are recorded: 90500 ms gives 90.
  const std::int64_t started = hs.machine->clock->monotonic_ms();
  call_record(hs, "chat-start");
  screen_cursor(hs, 1);
  say_newlines(hs, 2, 0);
  say(hs, "        SysOp Chat Active");
  say_newlines(hs, 2, 0);
  edit_line(hs, kChatWidth, kEditChat, kChatTimeoutMs);
  say_newlines(hs, 2, 0);
  say(hs, "        SysOp Chat Ended");
  say_newlines(hs, 2, 0);
  screen_cursor(hs, 0);
  call_record(hs, "chat-end" + record_field("seconds", (hs.machine->clock->monotonic_ms() - started) / 1000));
}
