#pragma once
// The names of the mail files, all in the boot directory: the public
// messages, the comments to the operator, and each account's personal mail
// under the account's mail name; every one with the same extension.

#include <string_view>

inline constexpr std::string_view kPublicMailName = "PUBLIC";
inline constexpr std::string_view kCommentsMailName = "COMMENTS";
inline constexpr std::string_view kMailExtension = ".CV";
