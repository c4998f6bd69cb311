#pragma once
// The console of the simulation: keeps everything written.

#include <string>
#include <string_view>

#include "machine/console.h"

class RecordingConsole : public Console {
 public:
  void put_text(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};
