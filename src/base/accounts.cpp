/*
 * Scans the account table linearly for a name pair, and separately builds upper-case display
 * names.
 */
#include "base/accounts.h"

#include "base/dos_text.h"

std::int16_t find_account(std::span<const UserAccount> users, int count, std::string_view first,
                          std::string_view last) {
  std::int16_t found = -1;
  for (std::int16_t i = 0; i < count && i < static_cast<std::int16_t>(users.size()); ++i) {
    const UserAccount& u = users[static_cast<std::size_t>(i)];
    // No early exit: a later match overwrites an earlier one.
    if (equal_folded(u.first_name.view(), first) && equal_folded(u.last_name.view(), last)) found = i;
  }
  return found;
}

std::string full_name(std::string_view first, std::string_view last) {
  std::string name(first);
  // The space comes only with a last name, so "john" alone gives "JOHN" without a trailing blank.
  if (!last.empty()) name.append(" ").append(last);
  upper_case(name);
  return name;
}
