/*
 * Builds the caller's fixed screens as text, sends them through say, and asks the two short
 * questions that pause output. Main menu rows are laid out by column in menu_row; the other
 * screens are tables of lines that say_lines pads and sends in order. Expert mode cuts the menu to
 * one prompt and skips the pause after help and information, but ask_continue asks regardless of
 * it. Local mode decides whether waiting port input is dropped before a question and where
 * ask_continue reads its answer.
 */
#include "services/menus.h"

#include <string>
#include <string_view>

#include "base/dos_text.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "input/caller_io.h"
#include "input/local_input.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

// One screen line: blanks in front, the text, and what ends it.
struct ScreenLine {
  // Must not be negative: say_lines converts it to an unsigned length, so -1 would ask for an
  // enormous string.
  int blanks;
  std::string_view text;
  std::string_view end;
};

// Nothing is added between entries, so each one carries its own line end. An entry with an empty
// end leaves the cursor right after its text, which is how the menu's "Select : " stays open for
// the answer.
void say_lines(HostState& hs, std::initializer_list<ScreenLine> lines) {
  for (const ScreenLine& l : lines) {
    std::string text(static_cast<std::size_t>(l.blanks), ' ');
    text += l.text;
    text += l.end;
    say(hs, text);
  }
}

// A menu row: each item starts at its column (counted from 1), blanks between.
struct MenuItem {
  int column;
  std::string_view text;
};

// Pads the row to column - 1 characters before each item, so columns must be 1 or more and rise
// from left to right. For the first menu row, 6 blanks and the 15 characters of "[D]ownload file"
// make 21; the row is then padded to 30 and "[R]ead mail" starts in column 31. An item that runs
// past the next column is not cut: the next text follows it with no blank between.
std::string menu_row(std::initializer_list<MenuItem> items) {
  std::string row;
  for (const MenuItem& item : items) {
    if (row.size() < static_cast<std::size_t>(item.column - 1)) row.resize(item.column - 1, ' ');
    row += item.text;
  }
  row += kCrLf;
  return row;
}

constexpr int kLeft = 7;
constexpr int kMiddle = 31;
constexpr int kRight = 53;

// Underlines the 31-character menu title with one tilde over at each side: the title follows 24
// blanks, the tildes 23. The length check below catches an edit that would upset this.
constexpr std::string_view kTildes = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
static_assert(kTildes.size() == 33);

constexpr std::string_view kExpertPrompt = "D,U,C,L,T,M,R,E,K,V,I,H,X,B,G,S,O  Select (? = Help): ";

constexpr std::string_view kReleaseDate = "Released June 15, 1994";

bool is_local(const HostState& hs) { return hs.session.local_mode != 0; }

// A session without a port has nothing to drain, so the null check comes before the dereference.
void drain_unless_local(HostState& hs) {
  if (!is_local(hs) && hs.port != nullptr) port_drain_input(hs, *hs.port);
}

}  // namespace

void show_menu(HostState& hs) {
  // The value 1 alone selects the short form; press_enter_unless_expert tests the same value, so
  // menu and pauses switch together.
  if (hs.session.expert_mode == 1) {
    say_newlines(hs, 1, 0);
    say(hs, kExpertPrompt);
    return;
  }
  say_newlines(hs, 5, 0);
  say_lines(hs, {{24, "Corvalen Plus V1.11 - Main Menu", kCrLf},
                 {23, kTildes, kCrLf},
                 {0, "", kCrLf}});
  say(hs, menu_row({{kLeft, "[D]ownload file"}, {kMiddle, "[R]ead mail"}, {kRight, "[I]nfo on Corvalen Plus"}}));
  say(hs, menu_row({{kLeft, "[U]pload file"}, {kMiddle, "[E]nter a message"}, {kRight, "[H]elp"}}));
  say(hs, menu_row({{kLeft, "[C]hange directory"}, {kMiddle, "[K]ill messages"}, {kRight, "[X]pert mode on/off"}}));
  say(hs, menu_row({{kLeft, "[L]ist directory"}, {kMiddle, "[V]iew userlist"}, {kRight, "[B]ulletin display"}}));
  say(hs, menu_row({{kLeft, "[T]ype file"}, {kMiddle, "[S]hell-to-DOS"}, {kRight, "[G]oodbye (log off)"}}));
  say(hs, menu_row({{kLeft, "[M]ove to/from"}, {kRight, "[O]perator chat"}}));
  // "Personal Dir" continues the [M]ove item of the row above: 9 blanks put it in column 10, just
  // past the "[M]" that starts in column 7.
  say_lines(hs, {{9, "Personal Dir", kCrLf}, {0, "", kCrLf}, {16, "Select : ", ""}});
}

void show_help(HostState& hs) {
  // Entries with a star get 6 blanks and those without get 7, so the command letters all stand in
  // column 8.
  say_lines(hs, {
                    {0, "", "\r\n\r\n"},
                    {31, "Corvalen Plus Help", kCrLf},
                    {6, "*D - Download a file from Corvalen Plus to you.", kCrLf},
                    {6, "*U - Upload a file from you to Corvalen Plus.", kCrLf},
                    {6, "*C - Change the current Corvalen Plus directory.", kCrLf},
                    {7, "L - List the contents of the current directory.", kCrLf},
                    {6, "*T - Type out a file from the current directory to the screen.", kCrLf},
                    {11, "The file should be a text (ASCII) file.", kCrLf},
                    {7, "M - Move to/from your Personal directory.", kCrLf},
                    {6, "*R - Read Personal or Public mail.", kCrLf},
                    {6, "*E - Enter a Personal or Public message or SysOp Comment.", kCrLf},
                    {6, "*K - Kill (delete) Personal mail messages.", kCrLf},
                    {7, "V - View Corvalen Plus User list.", kCrLf},
                    {7, "S - Shell-to-DOS.", kCrLf},
                    {7, "I - Information display about Corvalen Plus.", kCrLf},
                    {7, "H - Displays this message.", kCrLf},
                    {7, "X - Toggles Expert mode (full menus) on and off.", kCrLf},
                    {7, "B - Display the logon Bulletin again.", kCrLf},
                    {7, "G - Goodbye (Logoff). Exit from Corvalen Plus. ", kCrLf},
                    {7, "O - Page the SysOp for Operator chat.", kCrLf},
                    {15, "* Command chaining is permitted. Secondary command", kCrLf},
                    {17, "or information may be appended, separated by a space.", kCrLf},
                    {14, "{} Denote default action (<RETURN> selects default).", ""},
                    {0, "", kCrLf},
                });
  press_enter_unless_expert(hs, 120000);
}

void show_info(HostState& hs) {
  say_lines(hs, {
                    {0, "", "\r\n\r\n\r\n\r\n"},
                    {30, "Corvalen Plus   V1.11", kCrLf},
                    {0, "", kCrLf},
                    {6, "Corvalen Plus offers easy transfer of files between computers over", kCrLf},
                    {6, "one telephone line, without the overhead of the usual bulletin-board", kCrLf},
                    {6, "programs: callers list, type, download and upload files in the", kCrLf},
                    {6, "directories the operator opens to them, and leave mail and comments.", kCrLf},
                    {6, "It adds a personal directory for each entitled account, and automated", kCrLf},
                    {6, "file transfers between hosts of its kind at a scheduled time.", kCrLf},
                    {0, "", kCrLf},
                    {46, kReleaseDate, "\r\n\r\n"},
                });
  press_enter_unless_expert(hs, 120000);
}

void press_enter(HostState& hs, std::int32_t timeout_ms) {
  drain_unless_local(hs);
  say(hs, "\t\tPress <ENTER> to Continue...");
  std::string answer;
  // The result is ignored on purpose: a time-out ends the pause just as RETURN does, and callers
  // of this function are not told which it was.
  read_line(hs, 1, answer, kEchoNone, timeout_ms);
  say_newlines(hs, 1, 0);
}

void press_enter_unless_expert(HostState& hs, std::int32_t timeout_ms) {
  if (hs.session.expert_mode != 1) press_enter(hs, timeout_ms);
}

// Input typed before the question is drained first, so that it cannot answer it. The directory
// listing relies on the result: after a full page, -1 ends the listing and 0 starts the next
// page's count.
std::int16_t ask_continue(HostState& hs) {
  drain_unless_local(hs);
  say(hs, "\t\tContinue? ({Y}/[N]) ");
  if (is_local(hs)) {
    // No time limit is passed here, unlike the remote branch, so silence at the console is not
    // turned into a stop.
    std::string answer = read_console_line(hs, 1);
    console_print(hs, "\n");
    return is_no(answer) ? -1 : 0;
  }
  std::string answer;
  std::int16_t r = read_line(hs, 1, answer, kEchoChars, 300000);
  modem_send(hs, "\r\n", 1000);
  // The -1 needs its own test: a time-out can leave the answer empty, and an empty answer
  // otherwise means go on.
  return (r == -1 || is_no(answer)) ? -1 : 0;
}
