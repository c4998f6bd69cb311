#pragma once
// The state of one run of the configuration reader, shared by its line
// handlers. Not for use outside config/.

#include <string>
#include <string_view>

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

  ConfigReader(HostState& state, int first) : hs(state), first_read(first) {}

  // Replaces the abort message (cut to its 79 characters).
  void message(std::string_view text);
  void fail(std::string_view text) {
    message(text);
    error = true;
  }
  void fail_stop(std::string_view text) {
    fail(text);
    stop = true;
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
