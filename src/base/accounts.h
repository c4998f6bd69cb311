#pragma once
// An account of the table found by its names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/records.h"

// The index of the account among the first count of the table whose first
// and last name are the two given, letters compared without case; of
// several, the last. -1 when none is.
std::int16_t find_account(std::span<const UserAccount> users, int count, std::string_view first,
                          std::string_view last);

// "JOHN SMITH" as the log and the record of calls write names; just the
// first without a last.
std::string full_name(std::string_view first, std::string_view last);
