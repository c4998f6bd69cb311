// The editor commands on a typed message: delete, replace, insert, list.

#include "mail/mail_editor.h"

#include <fmt/format.h>

#include <string>

#include "base/dos_text.h"
#include "input/caller_io.h"
#include "mail/mail_prompts.h"
#include "state/host_state.h"

namespace {

// Carries out the editor commands directly on hs.lines. The caller sees and types line numbers
// from 1 while the array and `last` count from 0, so `last + 1` is both the number of lines and
// the highest valid line number. Delete, edit and insert ask for their line first and turn a
// missing answer into -1 and an unusable number into 0, with the message unchanged. `last` comes
// in by value, so the prompt loop must correct it before the next command.
constexpr std::size_t kLineChars = 70;
constexpr std::size_t kReplaceCut = 69;  // the cut that falls inside the replacement
constexpr std::int16_t kNumberChars = 2;
constexpr std::int16_t kStringChars = 40;

std::string numbered(long n, std::string_view text) { return fmt::format("{:2d}[{}", n, text); }

// `n` must be at least 1; a 0 would wrap round to a huge index, which is why callers leave on 0
// first.
BoundedText<84>& line_at(HostState& hs, long n) { return hs.lines[static_cast<std::size_t>(n - 1)]; }

// The line number typed after the prompt; nothing on a time-out, 0 when it
// is not a line of the message.
std::optional<long> ask_line_number(HostState& hs, std::string_view prompt, std::int16_t last) {
  say(hs, prompt);
  std::optional<std::string> answer = mail_answer(hs, kNumberChars, 1);
  if (!answer) return std::nullopt;
  long n = mail_number(*answer);
  // With `last` 3 the numbers 1 to 4 pass and 5 gives 0.
  return n >= 1 && n <= last + 1 ? n : 0;
}

}  // namespace

std::int16_t mail_delete_line(HostState& hs, std::int16_t last, MailWork&) {
  std::optional<long> n = ask_line_number(hs, "Message line number to delete : ", last);
  if (!n) return -1;
  if (*n == 0) return 0;
  say(hs, fmt::format(" Delete line #{}? ([Y]/{{N}}) ", *n));
  std::optional<std::string> answer = mail_answer(hs, 1, 1);
  if (!answer) return -1;
  if (!is_yes(*answer)) return 0;
  for (long i = *n; i <= last; ++i) (void)line_at(hs, i).assign(line_at(hs, i + 1).view());
  line_at(hs, last + 1).clear();
  return 1;
}

std::int16_t mail_edit_line(HostState& hs, std::int16_t last, MailWork& work) {
  std::optional<long> n = ask_line_number(hs, "Message line number to edit : ", last);
  if (!n) return -1;
  if (*n == 0) return 0;
  BoundedText<84>& line = line_at(hs, *n);
  say(hs, numbered(*n, line.view()));
  say_newlines(hs, 2, 0);

  say(hs, "Enter string to be replaced : ");
  std::optional<std::string> search = mail_answer(hs, kStringChars, 1);
  if (!search) return -1;
  if (search->empty()) return 0;
  say(hs, "   Enter replacement string : ");
  std::optional<std::string> replacement = mail_answer(hs, kStringChars, 1);
  if (!replacement) return -1;
  if (replacement->empty()) return 0;

  const std::size_t at = line.view().find(*search);
  if (at == std::string_view::npos) {
    say(hs, "\tSource string not found!");
    say_newlines(hs, 1, 1);
    return 0;
  }
  std::string built(line.view().substr(0, at));
  for (char c : *replacement) {
    built += c;
    // With 60 characters before the match, the ninth replacement character reaches 69: the line
    // ends there, and the rest of the replacement and the old tail are dropped.
    if (built.size() == kReplaceCut) {
      // Reaching column 69 inside the replacement cuts the line there,
      // unshown; text before it that already reaches 69 is cut at 70 below.
      line.assign_cut(built);
      return 0;
    }
  }
  built += line.view().substr(at + search->size());
  // A tail can still push the line past the limit, as when a short string is replaced by a longer
  // one in a full line.
  if (built.size() > kLineChars) built.resize(kLineChars);
  work.assign_cut(built);
  line.assign_cut(work.view());
  say_newlines(hs, 1, 0);
  say(hs, numbered(*n, line.view()));
  say_newlines(hs, 2, 0);
  return 0;
}

std::int16_t mail_insert_line(HostState& hs, std::int16_t last, MailWork& work) {
  // Emptied before any return, since an empty buffer is how the prompt loop learns that nothing
  // was inserted.
  work.clear();
  if (last + 1 >= kMailMaxLines) return 0;  // the prompt says so before asking
  std::optional<long> n = ask_line_number(hs, "   Insert line after line #", last);
  if (!n) return -1;
  if (*n == 0) return 0;
  say(hs, kMailRuler);
  say_newlines(hs, 1, 0);
  say(hs, numbered(*n, line_at(hs, *n).view()));
  say_newlines(hs, 1, 0);
  say(hs, numbered(*n + 1, ""));
  std::optional<std::string> text = mail_answer(hs, static_cast<std::int16_t>(kLineChars), 2);
  if (!text) return -1;
  if (text->empty()) return 0;
  work.assign_cut(*text);
  for (long i = last + 1; i > *n; --i) (void)line_at(hs, i + 1).assign(line_at(hs, i).view());
  (void)line_at(hs, *n + 1).assign(work.view());
  return 0;
}

void mail_list(HostState& hs, const MailTarget& target, std::int16_t last, MailWork& work) {
  say_newlines(hs, 2, 0);
  switch (target.kind) {
    case MailKind::kPersonal: {
      // The recipient is used as an index unchecked; choose_target lets a personal message through
      // only with an account found.
      const UserAccount& to = hs.tables.users[static_cast<std::size_t>(target.recipient)];
      work.assign_cut(fmt::format(" Your message to {} {} :", to.first_name.view(), to.last_name.view()));
      break;
    }
    case MailKind::kPublic: work.assign_cut("Your Public message :"); break;
    case MailKind::kComments: work.assign_cut("Your SysOp comment :"); break;
  }
  say(hs, std::string(work.view()) + "\r\n\n");
  for (long i = 1; i <= last + 1; ++i) say(hs, numbered(i, line_at(hs, i).view()) + "\r\n");
  say_newlines(hs, 1, 0);
}
