#pragma once
// The state of one run of the configuration reader, shared by its line
// handlers. Not for use outside config/.

#include <string>
#include <string_view>

#include "config/config_report.h"
#include "config/config_tokens.h"

struct HostState;

struct ConfigReader {
  HostState& hs;
  int first_read = 1;
  bool error = false;  // never cleared during the run
  bool stop = false;   // no line is read after the current one
  bool port_seen = false;
  bool baud_seen = false;
  bool init_seen = false;
  bool user_seen = false;
  bool start_seen = false;
  bool ringback_seen = false;
  bool chdir_seen = false;
  bool file_seen = false;
  bool message_written = false;  // a problem of this run wrote its message
  ConfigLine line;

  // For --check only (report set): where things were found.
  ConfigReport* report = nullptr;
  ConfigLineRef at;                // the line being read, or the one a check after reading is about
  bool piece_continues = false;    // the piece being read is the rest of a long line
  bool line_is_comment = false;    // ... which began as a comment
  bool line_failed = false;        // the line being read set the error
  bool line_after_earlier = false;  // ... only because an earlier line had set it
  std::string line_message;        // the message the line being read wrote
  std::string line_why;            // what is wrong with it
  ConfigLineRef shown_at;          // where the last message was written
  std::string shown_why;           // what a check after reading says of its line
  ConfigLineRef stopped_at;        // the line at which a problem stopped the reading
  ConfigLineRef exit_time_at;      // the "EVENT:" or "TIMEOUT:" line that set the exit time
  ConfigLineRef second_exit_at;    // a second one

  ConfigReader(HostState& state, int first) : hs(state), first_read(first) {}

  // Replaces the abort message (cut to its 79 characters).
  void message(std::string_view text);
  void set_error() {
    error = true;
    line_failed = true;
  }
  void fail(std::string_view text) {
    message(text);
    set_error();
  }
  void fail_stop(std::string_view text) {
    fail(text);
    stop = true;
  }
  // A check after reading that fails about a line (line 0: about none).
  void fail_about(std::string_view text, ConfigLineRef ref, std::string_view why_text = {}) {
    at = ref;
    fail(text);
    if (report != nullptr) shown_why = why_text;
  }
  // A blank or tab at the column of the line being read.
  bool blank_at(int column) const { return line[column] == ' ' || line[column] == '\t'; }
  // What is wrong with the line being read, in a few words.
  void why(std::string_view text) {
    if (report != nullptr) line_why = text;
  }
};

// The line handlers of the list keywords; column is the value column.
void config_user_line(ConfigReader& r, int column);
void config_access_line(ConfigReader& r, int column);
void config_external_line(ConfigReader& r, int column);
void config_call_line(ConfigReader& r, int column);
void config_transfer_line(ConfigReader& r, int column, int direction);  // 0 send, 1 receive

// The mail name of an account: up to 8 characters of the first name, filled
// up to 8 from the last name.
std::string config_mail_name(std::string_view first_name, std::string_view last_name);
