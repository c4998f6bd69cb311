#pragma once
// Where in CORVALEN.CFG the reader found what it found, for --check: the
// line each problem is about and what is wrong there, the lines it did not
// know, and a few facts of the lines it took. The reader fills it in only
// when asked; its messages and results are the same either way.

#include <map>
#include <string>
#include <string_view>
#include <vector>

// A line of the file and the keyword it starts with.
struct ConfigLineRef {
  int line = 0;              // counted from 1, comments and empty lines included; 0: no line
  std::string_view keyword;  // as the reader's keyword table writes it ("ACCESS:"); empty: none
};

// A line the reader refused, or one whose value it took otherwise than meant.
struct ConfigNote {
  ConfigLineRef at;
  std::string message;         // what the line wrote as the host's message; empty: nothing
  std::string why;             // what is wrong with the line, in a few words; empty: not clear
  bool problem = false;        // the line set the error; otherwise the note only explains
  bool stopped = false;        // no line after it was read
  bool after_earlier = false;  // refused only because an earlier line had set the error
};

// A line the reader passes over in silence.
struct ConfigOddLine {
  enum class Kind {
    kUnknown,      // it starts with no keyword
    kBlankBefore,  // a keyword, but after white space
    kLong,         // longer than a piece: its rest is read as a line of its own
  };
  int line = 0;
  Kind kind = Kind::kUnknown;
  std::string word;          // kUnknown: its first word, cut short
  std::string_view keyword;  // kUnknown: the nearest keyword (empty: none near); kBlankBefore: the keyword
};

struct ConfigAccountLine {
  int line = 0;
  bool level_given = true;  // an account without a level token has level 0
};

struct ConfigReport {
  bool read = false;                               // the reader ran
  std::vector<std::string> personal_dirs_to_make;  // DOS paths; nothing was made
  std::vector<ConfigNote> notes;                   // in the order of the file
  // The line the message shown at the end is about, and why: the line
  // that wrote it, or the line a check after reading is about (at.line 0:
  // none). Its message is the line's own, which the shown one may replace.
  ConfigNote shown;
  std::vector<ConfigOddLine> odd_lines;     // in the order of the file
  std::vector<ConfigAccountLine> accounts;  // one per account of the table, in its order
  std::map<std::string_view, int> last_line;  // the last line of each keyword read

  int line_of(std::string_view keyword) const {
    auto it = last_line.find(keyword);
    return it == last_line.end() ? 0 : it->second;
  }
  const ConfigNote* note_at(ConfigLineRef at) const {
    for (const ConfigNote& n : notes) {
      if (n.at.line == at.line && n.at.keyword == at.keyword) return &n;
    }
    return nullptr;
  }
};
