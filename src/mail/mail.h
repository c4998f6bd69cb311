#pragma once
// The message base: one DOS text file per kind of mail in the boot
// directory (an account's personal mail, the public messages, the comments
// to the operator), a message appended to its file at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bounded_text.h"

struct HostState;

enum class MailKind { kPersonal, kPublic, kComments };

// What a message is written to: its kind, and for personal mail the index
// of the recipient's account.
struct MailTarget {
  MailKind kind = MailKind::kPublic;
  std::int16_t recipient = -1;
};

// The boot directory, one backslash (none when it already ends in one),
// the base name and ".CV".
std::string mail_file_path(const HostState& hs, std::string_view base_name);
// The base name of a kind's file: the caller's (or recipient's) mail name,
// "PUBLIC" or "COMMENTS".
std::string mail_base_name(const HostState& hs, MailKind kind, std::int16_t account);
// Whether a mail file can be opened for reading (it is closed at once).
bool mail_exists(HostState& hs, std::string_view base_name);

// The report after logon: waiting personal mail, public messages and, at
// the operator's level, comments; then press_enter when anything was said.
void mail_status(HostState& hs);
// The R command: one mail file shown message by message.
void mail_read(HostState& hs);
// The K command: a whole mail file deleted after a confirmation.
void mail_kill(HostState& hs);
// The E command (comment_only 0) and the comment at logoff (1): the
// message typed, corrected and saved.
void mail_enter(HostState& hs, std::int16_t comment_only);
// Asks for the recipient. The account index, -1 when no account matched or
// no answer came, -2 when the answer was empty. The first two words of the
// answer are held whole, whatever their length; a word too long for the
// name fields matches no account. The names found are left in first/last
// (cut to the fields' sizes).
std::int16_t mail_choose_recipient(HostState& hs, BoundedText<15>& first, BoundedText<30>& last);

// The question before the caller leaves; Y writes a comment to the
// operator first. 0 the caller leaves (the goodbye sent), -1 back to the
// menu (R).
std::int16_t comment_at_logoff(HostState& hs);
