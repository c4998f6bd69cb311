#pragma once
// Plays the line editor's output the way the two screens take it: the bytes
// the caller receives, and the console as rows of text with its cursor (a
// newline goes to the start of the next row, as the host's console does).

#include <string>
#include <vector>

#include "input/line_field.h"

struct EditTranscript {
  std::string remote;
  std::vector<std::string> rows{std::string()};
  int row = 0;
  int column = 0;
  int start_row = 0;
  int start_column = 0;
  int bells = 0;

  void play(const EditOutput& out) {
    for (const EditOp& op : out.ops) {
      switch (op.kind) {
        case EditOpKind::kEcho: remote += op.text; break;
        case EditOpKind::kPrint: print(op.text); break;
        case EditOpKind::kGoTo:
          row = start_row;
          column = start_column + op.column;
          break;
        case EditOpKind::kMarkStart:
          start_row = row;
          start_column = column;
          break;
        case EditOpKind::kSay:
          remote += op.text;
          print(op.text);
          break;
        case EditOpKind::kNewline:
          remote += op.bell ? "\r\n\a" : "\r\n";
          print("\n");
          if (op.bell) ++bells;
          break;
      }
    }
  }

  // The console's rows without trailing blanks.
  std::vector<std::string> screen() const {
    std::vector<std::string> out;
    for (std::string r : rows) {
      r.erase(r.find_last_not_of(' ') + 1);
      out.push_back(r);
    }
    return out;
  }

 private:
  void print(const std::string& text) {
    for (char c : text) {
      if (c == '\n') {
        ++row;
        column = 0;
        continue;
      }
      if (rows.size() <= static_cast<std::size_t>(row)) rows.resize(static_cast<std::size_t>(row) + 1);
      std::string& r = rows[static_cast<std::size_t>(row)];
      if (r.size() <= static_cast<std::size_t>(column)) r.resize(static_cast<std::size_t>(column) + 1, ' ');
      r[static_cast<std::size_t>(column++)] = c;
    }
    if (rows.size() <= static_cast<std::size_t>(row)) rows.resize(static_cast<std::size_t>(row) + 1);
  }
};
