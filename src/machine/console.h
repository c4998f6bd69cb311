#pragma once
// The operator's console as the host writes to it. Text follows the DOS
// console's rules: '\n' is a bare line feed, "\r\n" a line end.

#include <string_view>

class Console {
 public:
  virtual ~Console() = default;
  virtual void put_text(std::string_view text) = 0;
};
