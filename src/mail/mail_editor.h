#pragma once
// The message editor after the text is typed: the editor commands on the
// message lines (hs.lines 0 to last) and saving.

#include <cstdint>
#include <string_view>

#include "base/bounded_text.h"
#include "dos/dosfs.h"
#include "mail/mail.h"

struct HostState;

using MailWork = BoundedText<79>;  // the editor's 80-byte work buffer

inline constexpr std::int16_t kMailMaxLines = 20;
inline constexpr std::string_view kMailRuler =
    "  [....+....|....+....|....+....|....+....|....+....|....+....|....+....|]";

// D: negative on a time-out or lost carrier, 1 when a line was deleted
// (the lines after it moved up), 0 otherwise.
std::int16_t mail_delete_line(HostState& hs, std::int16_t last, MailWork& work);
// E: the first occurrence of a string in one line replaced; negative on a
// time-out or lost carrier, else 0. A line never grows past 70 characters.
std::int16_t mail_edit_line(HostState& hs, std::int16_t last, MailWork& work);
// I: negative on a time-out or lost carrier, else 0 or more; work then
// holds the inserted line, empty when nothing was inserted.
std::int16_t mail_insert_line(HostState& hs, std::int16_t last, MailWork& work);
// L: the message as it stands, under a heading by kind.
void mail_list(HostState& hs, const MailTarget& target, std::int16_t last, MailWork& work);

// The editor prompt, until the message is saved (true) or abandoned.
bool mail_edit_and_save(HostState& hs, const MailTarget& target, std::int16_t last);
// The message appended to its file: header, two empty lines, the lines
// (one begun with "." stored with a blank before it), ".".
dos::AppendOutcome mail_save(HostState& hs, const MailTarget& target, std::int16_t last);
