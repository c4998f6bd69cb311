#pragma once
// The one record of the host's state, grouped by concern: the configured
// settings, the tables, the call's session and each subsystem's private
// state. Fields are signed 16-bit unless noted; text fields keep the sizes
// the host always had (buffer bytes, terminator included, so capacity is one
// less).

#include <array>
#include <cstdint>
#include <string>

#include "base/bounded_text.h"
#include "base/records.h"
#include "state/comm_state.h"
#include "state/log_state.h"
#include "state/port_handle.h"
#include "state/screen_state.h"

struct Machine;

// Settings read from CORVALEN.CFG. Start-up assigns a fresh record before
// the first read; the re-read of a warm boot resets only what it must, so a
// setting its file no longer names keeps the value it had.
struct HostSettings {
  std::int16_t com_port = 0;
  std::int16_t irq_vector = 0;
  std::int32_t baud_rate = 0;
  std::int16_t baud_locked = 0;
  std::int16_t ringback = 0;
  std::int16_t fax_modem = 0;
  std::int16_t isdn = 0;
  BoundedText<49> modem_init;    // 50 bytes
  BoundedText<14> modem_reset;   // 15 bytes
  BoundedText<14> modem_hangup;  // 15 bytes
  std::int16_t hangup_defined = 0;
  std::int16_t boot_level = 11;
  std::int16_t overwrite_level = 11;
  std::int16_t sysop_level = 11;
  std::int16_t view_level = 0;
  std::int16_t upload_level = 0;
  std::int16_t download_level = 0;
  std::int16_t type_level = 0;
  std::int16_t shell_level = 11;
  std::int16_t chdir_level = 11;
  std::int16_t private_level = 0;
  std::int16_t public_level = 0;
  std::int16_t chat_enabled = 1;
  std::int16_t carrier_watch = 0;
  std::int16_t log_mode = 0;
  std::int16_t tx_prime = 1;
  std::int16_t debug = 0;
  std::int16_t call_debug = 0;
  std::int16_t event_hour = -1;
  std::int16_t event_minute = -1;
  std::int16_t event_mode = 0;
  BoundedText<63> startup_dir;    // 64 bytes
  BoundedText<63> personal_root;  // 64 bytes
  std::int16_t personal_level = 10;
  BoundedText<63> upload_dir;  // 64 bytes
  std::int16_t upload_dir_level = 0;
  std::int16_t upload_dir_set = 0;
  std::int16_t default_access_level = -1;
  // Where START: and PERSONAL: lead on the host (config/pinned_dirs.h).
  std::string startup_host_dir;
  std::string personal_root_host_dir;
};

// The accounts, access rules, protocols and call events the configuration
// fills in, with their counts. They live inside the record, allocated with
// it once at start-up.
struct HostTables {
  std::array<AccessRule, kMaxAccessRules> access_rules;
  std::int16_t access_count = -1;  // index of the last rule
  std::array<UserAccount, kMaxUsers> users;
  std::int16_t user_count = 0;
  std::array<ExternalProtocol, kMaxProtocols> protocols;
  std::int16_t protocol_count = -1;  // index of the last protocol
  std::array<CallEvent, 1> call_events;
  std::int16_t call_event_count = 0;
  std::int16_t call_event_defined = 0;
};

// The state of the call in progress. Start-up assigns a fresh record; the
// end of a call and a warm boot reset only the fields they name, so that a
// locked speed (connect_baud) outlives every call.
struct SessionState {
  std::int16_t local_mode = 0;
  std::int16_t expert_mode = 0;
  std::int16_t in_personal_dir = 0;
  // Where the caller stood when entering the personal directory: leaving it
  // (or failing to enter) goes back there.
  BoundedText<63> before_personal_dir;
  std::int16_t current_user = 0;
  std::int32_t connect_baud = 0;
  std::int16_t carrier_present = 0;
  std::int16_t warm_boot_requested = 0;
};

struct HostState {
  // What the host runs on; set before start-up.
  Machine* machine = nullptr;

  HostSettings settings;
  HostTables tables;
  SessionState session;

  // Where the host booted and where its callers start. The caller's current
  // drive and directory are the file layer's own (machine->fs).
  BoundedText<63> boot_dir;  // 64 bytes
  std::int16_t boot_drive = 0;
  std::int16_t start_drive = 0;
  PortHandle port;  // the open port, owned here

  // The event clock's mark: the wall clock's hour and minute when the latest
  // busy stretch began (clock_mark, comm/timers.h).
  std::int16_t mark_hour = 0;
  std::int16_t mark_minute = 0;

  // Working storage.
  BoundedText<255> response;      // 256 bytes
  BoundedText<79> abort_message;  // 80 bytes
  std::array<BoundedText<84>, 20> lines;  // 20 x 85 bytes
  // The colours the host draws its windows and text in.
  std::int16_t text_attr = 7;
  std::int16_t frame_attr = 7;
  std::int16_t title_attr = 7;

  // State private to one subsystem, each record in its own header.
  CommState comm;      // comm/
  LogState log;        // log/
  ScreenState screen;  // screen/: the video mode and saved windows

  // What the operator's keys call up in the middle of an input: F1 in a
  // remote session's read_line the chat, Alt-C at a console prompt the
  // shell. The input lies below the services, so start-up fills these in;
  // none means the key does nothing more.
  struct OperatorKeys {
    void (*chat)(HostState& hs) = nullptr;
    void (*shell)(HostState& hs) = nullptr;
  };
  OperatorKeys operator_keys;
};
