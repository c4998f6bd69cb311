/*
 * Draws the transfer status box and updates its figures in place. Opening the window places the
 * labels by screen row and column, while transfer_status writes at positions inside the open
 * window, so the two sets of numbers must change together. The window has to be open before the
 * first update.
 */
#include "services/transfer_window.h"

#include <fmt/format.h>

#include <string>

#include "input/caller_io.h"
#include "screen/screen.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr std::int16_t kMessageWidth = 31;

}  // namespace

void open_transfer_status_window(HostState& hs, bool receiving) {
  screen_open_window(hs, 5, 10, 10, 60, hs.text_attr, hs.frame_attr, 0);
  screen_put_text(hs, 7, 12, hs.text_attr, receiving ? "# Blks Rcvd  : " : "# Blks Sent  : ");
  screen_put_text(hs, 8, 12, hs.text_attr, receiving ? "# Bytes Rcvd : " : "# Bytes Sent : ");
  screen_put_text(hs, 10, 12, hs.text_attr, "     Status  : ");
}

void open_transfer_window(HostState& hs, std::string_view ready_text, TransferDirection direction) {
  const bool upload = direction == TransferDirection::kUpload;
  say_newlines(hs, 2, 0);
  say(hs, ready_text);
  say_newlines(hs, 1, 0);
  say(hs, upload ? "\tBegin your Upload... (CTRL-X to Abort)" : "\tBegin your Download... (CTRL-X to Abort)");
  if (upload) say_newlines(hs, 1, 0);
  hs.lines[0].clear();

  // An upload is the caller's word for it; the host receives, so the labels read Rcvd.
  open_transfer_status_window(hs, upload);
  std::string first;
  std::string last;
  // With an index outside the table both names stay empty and the User row shows only its label.
  if (hs.session.current_user >= 0 && hs.session.current_user < static_cast<std::int16_t>(hs.tables.users.size())) {
    const UserAccount& u = hs.tables.users[static_cast<std::size_t>(hs.session.current_user)];
    first = u.first_name.str();
    last = u.last_name.str();
  }
  screen_put_text(hs, 12, 12, hs.text_attr, fmt::format("        User : {} {}", first, last));
}

void transfer_status(HostState& hs, std::int32_t blocks, std::int32_t bytes, const char* message) {
  if (blocks >= 0) {
    // Screen row 7 is window row 3 (7 - 5 + 1), and the 15-character label from column 12 ends
    // just before screen column 27, window column 18.
    screen_goto(hs, 3, 18);
    console_print(hs, std::to_string(blocks));
  }
  if (bytes >= 0) {
    screen_goto(hs, 4, 18);
    console_print(hs, std::to_string(bytes));
  }
  screen_goto(hs, 6, 18);
  // Blanks the previous message first, since a shorter one would leave its tail; the cursor must
  // then go back to column 18.
  console_print(hs, std::string(kMessageWidth, ' '));
  screen_goto(hs, 6, 18);
  if (message != nullptr) console_print(hs, message);
}
