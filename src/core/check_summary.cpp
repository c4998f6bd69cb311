#include "core/check_summary.h"

#include <fmt/format.h>

#include "comm/serial_port.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "services/file_area.h"
#include "state/host_state.h"

namespace {

std::string clock_time(int hour, int minute) { return fmt::format("{:02}:{:02}", hour, minute); }

void port_and_speed(std::string& out, const HostState& hs, std::string_view line) {
  // Without "IRQ:" start-up takes the port's usual vector.
  const int vector = hs.irq_vector != 0 ? hs.irq_vector : port_default_vector(hs.com_port);
  out += fmt::format("Port: COM{} at 0x{:X}, IRQ {}", hs.com_port, port_base_of(hs.com_port), vector - 8);
  if (!line.empty()) out += fmt::format(", on {}", line);
  out += fmt::format("\nSpeed: {} bit/s, {}\n", hs.baud_rate, hs.baud_locked == 1 ? "locked" : "not locked");
}

void accounts(std::string& out, const HostState& hs) {
  out += fmt::format("Accounts: {}\n", hs.user_count);
  for (int i = 0; i < hs.user_count; ++i) {
    const UserAccount& u = hs.users[static_cast<std::size_t>(i)];
    out += fmt::format("  {} {}, level {}\n", u.first_name.view(), u.last_name.view(), u.level);
  }
}

void access(std::string& out, const HostState& hs) {
  const int rules = hs.access_count + 1;
  out += rules == 0 ? std::string("Access rules: none") : fmt::format("Access rules: {}", rules);
  if (hs.default_access_level >= 0) {
    out += fmt::format("; any other directory: level {}\n", hs.default_access_level);
  } else {
    out += "; any other directory: open to every caller\n";
  }
  for (int i = 0; i < rules; ++i) {
    const AccessRule& a = hs.access_rules[static_cast<std::size_t>(i)];
    out += fmt::format("  {}, level {}\n", a.path.view(), a.level);
  }
}

void directories(std::string& out, const HostState& hs, const StartupCheck& check) {
  out += fmt::format("Start-up directory: {}\n", hs.startup_dir.view());
  if (hs.upload_dir_set == 1) {
    out += fmt::format("Upload directory: {}, level {}\n", hs.upload_dir.view(), hs.upload_dir_level);
  } else {
    out += "Upload directory: none\n";
  }
  if (hs.personal_root.empty()) {
    out += "Personal directories: off\n";
    return;
  }
  out += fmt::format("Personal directories: {}, for level {} and up\n", hs.personal_root.view(),
                     hs.personal_level);
  for (const std::string& dir : check.personal_dirs_to_make) out += fmt::format("  would create {}\n", dir);
}

// Callers who can stand in the boot directory list it and may take what
// lies there beside the host's own files and the mail files.
void boot_directory(std::string& out, HostState& hs) {
  const dos::Fs& fs = *hs.machine->fs;
  const std::optional<std::string> boot = fs.host_path(hs.boot_dir.view());
  if (boot && boot == fs.host_path(hs.startup_dir.view())) {
    out += fmt::format("Warning: the boot directory {} is the start-up directory, open to every caller\n",
                       hs.boot_dir.view());
    return;
  }
  const std::optional<std::int16_t> level = lowest_level_reaching(hs, hs.boot_dir.view());
  if (!level || *level > 10 || *level >= hs.sysop_level) return;
  out += fmt::format("Warning: the boot directory {} is open to callers of level {} and up, below the operator's "
                     "level {}\n",
                     hs.boot_dir.view(), *level, hs.sysop_level);
}

void protocols(std::string& out, const HostState& hs) {
  const int count = hs.protocol_count + 1;
  out += count == 0 ? std::string("Protocols: none\n") : fmt::format("Protocols: {}\n", count);
  for (int i = 0; i < count; ++i) {
    const ExternalProtocol& p = hs.protocols[static_cast<std::size_t>(i)];
    std::string_view name = p.name.view();
    // The menu's blank on each side.
    if (name.size() >= 2) name = name.substr(1, name.size() - 2);
    out += fmt::format("  {}: {}.BAT, {}.BAT\n", name, p.download_batch.view(), p.upload_batch.view());
  }
}

void call_event(std::string& out, const HostState& hs) {
  if (hs.call_event_count < 1) {
    out += "Call event: none\n";
    return;
  }
  const CallEvent& e = hs.call_events[0];
  const std::string when =
      e.hour == 99 ? std::string("as soon as the host waits") : "at " + clock_time(e.hour, e.minute);
  out += fmt::format("Call event: {}, dial {}, log on as {} {}, {} {}\n", when, e.phone.view(),
                     e.first_name.view(), e.last_name.view(), e.redials, e.redials == 1 ? "redial" : "redials");
  for (int i = 0; i <= e.last_transfer; ++i) {
    const CallTransfer& t = e.transfers[static_cast<std::size_t>(i)];
    out += fmt::format("  {} {} by {}", t.direction == 0 ? "send" : "receive", t.file_name.view(),
                       t.protocol == 2 ? "1K-XModem" : "XModem");
    if (!t.path.empty()) out += fmt::format(" in {}", t.path.view());
    if (t.overwrite == 1) out += ", overwrite";
    out += '\n';
  }
}

}  // namespace

std::string check_summary(HostState& hs, const StartupCheck& check, std::string_view line) {
  std::string out = "Configuration OK\n";
  port_and_speed(out, hs, line);
  accounts(out, hs);
  access(out, hs);
  directories(out, hs, check);
  boot_directory(out, hs);
  protocols(out, hs);
  call_event(out, hs);
  out += hs.event_hour >= 0 ? "Exit time: " + clock_time(hs.event_hour, hs.event_minute) + "\n"
                            : std::string("Exit time: none\n");
  if (check.leftover_log) out += "Leftover temporary log: start-up would merge it into CORVALEN.LOG\n";
  return out;
}
