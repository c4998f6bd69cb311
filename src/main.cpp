// corvalen: the host's command line. It says how the host meets the machine;
// everything the host does lives in the library.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/host_machine.h"
#include "core/host_state.h"
#include "core/startup.h"
#include "platform/dosfs.h"
#include "platform/local_display.h"

namespace {

struct Options {
  std::vector<std::string> drives;  // X=DIR
  std::vector<std::string> lines;   // COMn=SPEC
  bool headless = false;
  bool check = false;
};

std::string start_directory() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
  return buf.data();
}

bool map_drives(dos::Fs& fs, const std::vector<std::string>& specs) {
  for (const std::string& spec : specs) {
    if (spec.size() < 3 || spec[1] != '=') {
      std::fprintf(stderr, "corvalen: --drive wants X=DIR, not '%s'\n", spec.c_str());
      return false;
    }
    std::string err;
    if (!fs.map_drive(spec[0], spec.substr(2), &err)) {
      std::fprintf(stderr, "corvalen: --drive %s: %s\n", spec.c_str(), err.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  CLI::App app{"Corvalen Plus, a single-line host for callers by telnet or modem.\n"
               "Started in a host directory holding CORVALEN.CFG, it needs no options."};
  app.set_version_flag("--version", std::string("Corvalen Plus ") + CORVALEN_VERSION);
  app.add_option("--drive", opt.drives,
                 "map a drive letter to a directory: X=DIR (repeatable); C: is the start directory");
  app.add_option("--line", opt.lines,
                 "what a COM port is: COMn=tcp:ADDR:PORT (virtual modem, telnet), COMn=raw:ADDR:PORT, "
                 "COMn=/dev/DEVICE (a real modem); default tcp:127.0.0.1:2323");
  app.add_flag("--headless", opt.headless, "draw nothing; the console's text goes to standard output");
  app.add_flag("--check", opt.check, "read and check the configuration, report, open no line");
  CLI11_PARSE(app, argc, argv);

  std::unique_ptr<HostState> hs(new (std::nothrow) HostState);
  if (!hs) {
    std::fputs("\n\n\nCorvalen Execution Aborted!\n\nNot enough free RAM\n\n", stdout);
    return 1;
  }
  dos::Fs fs(start_directory());
  if (!map_drives(fs, opt.drives)) return 2;

  std::string display_note;
  LocalDisplay display(opt.headless || opt.check, &display_note);
  HostMachine host_machine(*hs, fs, display.console());
  display.attach(host_machine.machine(), host_machine.pump());
  hs->machine = &host_machine.machine();
  if (!display_note.empty() && ::isatty(STDOUT_FILENO)) std::fprintf(stderr, "corvalen: %s\n", display_note.c_str());

  StartupOutcome outcome;
  if (startup(*hs, &outcome)) {
    if (opt.check) {
      display.console().put_text("Configuration OK\n");
    } else {
      display.console().put_text("No line is available yet: the host stops after reading its configuration.\n");
    }
  }
  shutdown(*hs, outcome);
  display.close();
  return outcome.error ? 1 : 0;
}
