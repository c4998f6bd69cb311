#pragma once
// The operator's console as the host writes to it. Text follows the DOS
// console's rules: '\n' is a bare line feed, "\r\n" a line end.

#include <cstdio>
#include <string>
#include <string_view>

class Console {
 public:
  virtual ~Console() = default;
  virtual void put_text(std::string_view text) = 0;
};

// Headless: the console's text as plain lines on a stream (a service
// manager's journal): control characters other than line feed and tab
// (carriage returns, bells, backspaces) dropped.
class StreamConsole : public Console {
 public:
  explicit StreamConsole(std::FILE* out) : out_(out) {}
  void put_text(std::string_view text) override;

 private:
  std::FILE* out_;
};

// Keeps everything written, for tests.
class RecordingConsole : public Console {
 public:
  void put_text(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};
