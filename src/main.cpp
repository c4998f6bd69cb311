// corvalen: the host's command line. It says how the host meets the machine;
// everything the host does lives in the library.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "core/host_run.h"
#include "dos/dosfs.h"
#include "real/serial/serial_device.h"
#include "real/doors/door_loader.h"
#include "real/tty/local_display.h"
#include "real/tty/terminal_signals.h"
#include "real/vmodem/line_choice.h"
#include "real/vmodem/virtual_modem.h"
#include "state/host_state.h"
#include "wiring/host_machine.h"

namespace {

struct Options {
  std::vector<std::string> drives;  // X=DIR
  std::vector<std::string> lines;   // COMn=LINE
  std::string call_log;  // the virtual modem's record of calls; empty: the default below
  std::string ssh;       // ADDR:PORT of the SSH door; empty: none
  std::vector<std::string> charsets;  // DOOR=cp437|utf8|detect
  int throttle_failures = ThrottleSettings{}.failures;
  int throttle_window_min = static_cast<int>(ThrottleSettings{}.window_ms / 60000);
  int throttle_refusal_min = static_cast<int>(ThrottleSettings{}.refusal_ms / 60000);
  std::string web;       // [ADDR:]PORT of the web door; empty: none
  std::string web_pages;  // the page files; empty: the installed ones
  std::vector<std::string> web_origins;
  std::vector<std::string> web_proxies;
  bool headless = false;
  bool check = false;
};

// While the screen is drawn nothing else may write on the terminal, so the
// record of calls goes to a file beside the host's own log; headless,
// standard error keeps it for the journal.
constexpr char kDrawnCallLog[] = "calls.log";

// The name the program was started as, without the directory it lives in.
std::string program_name(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "corvalen";
  std::string name = argv[0];
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() ? "corvalen" : name;
}

std::string start_directory() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
  return buf.data();
}

bool map_drives(dos::Fs& fs, const std::vector<std::string>& options) {
  for (const std::string& option : options) {
    if (option.size() < 3 || option[1] != '=') {
      std::fprintf(stderr, "corvalen: --drive wants X=DIR, not '%s'\n", option.c_str());
      return false;
    }
    std::string err;
    if (!fs.map_drive(option[0], option.substr(2), &err)) {
      std::fprintf(stderr, "corvalen: --drive %s: %s\n", option.c_str(), err.c_str());
      return false;
    }
  }
  return true;
}

// Every --line option, checked before anything starts: the COM ports'
// lines and the numbers of the virtual modem's phone book.
bool parse_lines(const std::vector<std::string>& options, std::vector<LineChoice>* out,
                 std::vector<PhoneBookEntry>* book) {
  for (const std::string& option : options) {
    std::string err;
    bool ok = false;
    if (is_phone_line(option)) {
      PhoneBookEntry e;
      ok = parse_phone_line(option, &e, &err);
      if (ok) book->push_back(e);
    } else {
      LineChoice c;
      ok = parse_line_option(option, &c, &err);
      if (ok) out->push_back(c);
    }
    if (!ok) {
      std::fprintf(stderr, "corvalen: %s\n", err.c_str());
      return false;
    }
  }
  return true;
}

// What the configured COM port is: what the last --line for it says, else
// the virtual modem on 127.0.0.1:2323.
LineChoice line_choice(const std::vector<LineChoice>& lines, int com) {
  LineChoice choice = default_line_choice(com);
  for (const LineChoice& c : lines) {
    if (c.com == com) choice = c;
  }
  return choice;
}

// A door beside the virtual modem's telnet one: SSH's or the browser's.
struct DoorChoice {
  bool on = false;
  DialTarget at;
  std::string dir;  // SSH: the host's private directory for its keys; web: the page directory
  std::unique_ptr<CallDoor> door;
};

// The door's place from its option (empty: no door); false, said, when it
// is no place.
bool choose_door(const std::string& text, const char* option, const char* form,
                 bool (*parse)(const std::string&, DialTarget*), DoorChoice* door) {
  door->on = !text.empty();
  if (!door->on || parse(text, &door->at)) return true;
  std::fprintf(stderr, "corvalen: %s wants %s with a port 1-65535, not '%s'\n", option, form, text.c_str());
  return false;
}

// For --check: the keys there are, none made.
std::string describe_ssh(const DoorChoice& ssh, const DoorModule* doors) {
  if (!ssh.on) return "";
  return ", with the SSH door at " + format_host_port(ssh.at) + " (" + doors->describe_ssh_keys(ssh.dir) + ")";
}

// For --check: where the pages are, and whether they are there.
std::string describe_web(const DoorChoice& web, const DoorModule* doors) {
  if (!web.on) return "";
  std::string s = ", with the web door at http://" + format_host_port(web.at) + "/ (pages from ";
  if (web.dir.empty()) return s + "nowhere: no page files are installed)";
  const std::string err = doors->check_web_pages(web.dir);
  if (!err.empty()) return s + web.dir + ": " + err + ")";
  return s + web.dir + ")";
}

// The SSH door's place: ADDR:PORT.
bool parse_ssh_place(const std::string& text, DialTarget* out) { return parse_host_port(text, out); }

// The web door's place: ADDR:PORT, or a PORT alone on the loopback address.
bool parse_web_place(const std::string& text, DialTarget* out) {
  if (text.find(':') == std::string::npos) return parse_host_port("127.0.0.1:" + text, out);
  return parse_host_port(text, out);
}

// The program's own file, where its module and page files are found.
std::string program_path(char** argv) {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));
  return argv[0] ? argv[0] : "";
}

std::string describe_line(const LineChoice& c) {
  switch (c.kind) {
    case LineKind::device: return "the serial device " + c.device;
    case LineKind::raw: return "the virtual modem (raw TCP, " + format_host_port(DialTarget{c.address, c.port}) + ")";
    case LineKind::telnet: break;
  }
  return "the virtual modem (telnet, " + format_host_port(DialTarget{c.address, c.port}) + ")";
}

std::unique_ptr<Line> open_line(const std::vector<LineChoice>& lines, const std::vector<PhoneBookEntry>& book,
                                int com, const Options& opt, DoorChoice& ssh, DoorChoice& web, Clock& clock,
                                std::string* err) {
  const LineChoice choice = line_choice(lines, com);
  if (choice.kind == LineKind::device) {
    if (ssh.on || web.on) {
      *err = std::string(ssh.on ? "--ssh: the SSH door" : "--web: the web door") + " needs the virtual modem, and COM" +
             std::to_string(com) + " is " + choice.device;
      return nullptr;
    }
    return SerialDevice::open(choice.device, err);
  }
  VirtualModemOptions vm = virtual_modem_options(choice);
  vm.call_record_path = opt.call_log;  // resolved by main: empty only when headless
  vm.phone_book = book;
  vm.throttle.failures = opt.throttle_failures;
  vm.throttle.window_ms = std::int64_t{opt.throttle_window_min} * 60000;
  vm.throttle.refusal_ms = std::int64_t{opt.throttle_refusal_min} * 60000;
  vm.ssh_door = ssh.door.get();
  vm.ssh_address = ssh.at.host;
  vm.ssh_port = ssh.at.port;
  for (const std::string& c : opt.charsets) {
    if (!apply_charset_option(c, &vm, err)) return nullptr;
  }
  vm.web_door = web.door.get();
  vm.web_address = web.at.host;
  vm.web_port = web.at.port;
  return VirtualModem::open(vm, clock, err);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  CLI::App app{"Corvalen Plus, a single-line host for callers by telnet, SSH, browser or modem.\n"
               "Started in a host directory holding CORVALEN.CFG, it needs no options.",
               program_name(argc, argv)};
  app.set_version_flag("--version", std::string("Corvalen Plus ") + CORVALEN_VERSION);
  app.add_option("--drive", opt.drives,
                 "map a drive letter to a directory: X=DIR (repeatable); C: is the start directory")
      ->type_name("X=DIR");
  app.add_option("--line", opt.lines,
                 "what a COM port is: COMn=tcp:ADDR:PORT (virtual modem, telnet), COMn=raw:ADDR:PORT, "
                 "COMn=/dev/DEVICE (a real modem); default tcp:127.0.0.1:2323; an IPv6 ADDR in brackets, as "
                 "tcp:[::]:2323 (IPv6 and IPv4 callers). NUMBER=ADDR:PORT (repeatable) "
                 "puts a number in the virtual modem's phone book: ATDT5551212 then dials that address, "
                 "as ATDTADDR:PORT does; a number not in it gets NO CARRIER")
      ->type_name("COMn=LINE|NUMBER=ADDR:PORT");
  app.add_option("--call-log", opt.call_log,
                 "file for the virtual modem's record of calls (one line per event: time, door, address, "
                 "event); default calls.log "
                 "in the start directory while the screen is drawn, standard error when headless")
      ->type_name("FILE");
  app.add_option("--ssh", opt.ssh,
                 "an SSH door to the same line, listening at ADDR:PORT ([::1]:2222 for IPv6) beside the virtual modem's telnet "
                 "listener; its host keys are made at the first start in the start directory's .corvalen")
      ->type_name("ADDR:PORT");
  app.add_option("--charset", opt.charsets,
                 "the character set of a door's callers (repeatable): DOOR=cp437 passes the host's code page "
                 "437 as it is, DOOR=utf8 translates it to UTF-8 and back, DOOR=detect asks the caller's "
                 "terminal at the start of the call and keeps the door's default when it does not answer; "
                 "DOOR is telnet or raw (the line's listener), ssh or web. Default telnet=cp437, raw=cp437, "
                 "ssh=utf8, web=utf8; never while a transfer or a program has the line, nor on a call the host dials")
      ->type_name("DOOR=cp437|utf8|detect");
  app.add_option("--throttle-failures", opt.throttle_failures,
                 "failed logons (a name of no account, a wrong password) from one address within the "
                 "window after which the virtual modem refuses that address at every door, with one "
                 "line of text; default 3, and 0 refuses nobody")
      ->type_name("N")
      ->check(CLI::Range(0, 1000).description(""));
  app.add_option("--throttle-window", opt.throttle_window_min, "the window of --throttle-failures, in minutes; default 10")
      ->type_name("MINUTES")
      ->check(CLI::Range(1, 10080).description(""));
  app.add_option("--throttle-refusal", opt.throttle_refusal_min, "how long such an address is then refused, in minutes; default 15")
      ->type_name("MINUTES")
      ->check(CLI::Range(1, 10080).description(""));
  app.add_option("--web", opt.web,
                 "a door for browsers to the same line: at ADDR:PORT (a PORT alone listens on 127.0.0.1) the "
                 "host serves a page with a terminal, whose WebSocket at /call rings the line; put TLS (wss://) "
                 "in front with a reverse proxy")
      ->type_name("[ADDR:]PORT");
  app.add_option("--web-origin", opt.web_origins,
                 "an origin whose pages may call the web door besides its own, e.g. https://bbs.example.org "
                 "(repeatable)")
      ->type_name("ORIGIN");
  app.add_option("--web-proxy", opt.web_proxies,
                 "the address of a reverse proxy in front of the web door, whose X-Forwarded-For names the "
                 "caller (repeatable); from any other address the header is not believed")
      ->type_name("ADDR");
  app.add_option("--web-pages", opt.web_pages,
                 "the directory of the web door's page files; default the installed share/corvalen/web")
      ->type_name("DIR");
  app.add_flag("--headless", opt.headless, "draw nothing; the console's text goes to standard output");
  app.add_flag("--check", opt.check,
               "read and check the configuration and sum it up; open no line, change nothing on disk");
  CLI11_PARSE(app, argc, argv);

  std::unique_ptr<HostState> hs(new (std::nothrow) HostState);
  if (!hs) {
    std::fputs("\n\n\nCorvalen Execution Aborted!\n\nNot enough free RAM\n\n", stdout);
    return 1;
  }
  const std::string start_dir = start_directory();
  const std::string self = program_path(argv);
  dos::Fs fs(start_dir);
  std::vector<LineChoice> lines;
  std::vector<PhoneBookEntry> book;
  if (!map_drives(fs, opt.drives) || !parse_lines(opt.lines, &lines, &book)) return 2;
  for (const std::string& c : opt.charsets) {
    VirtualModemOptions checked;
    std::string err;
    if (!apply_charset_option(c, &checked, &err)) {
      std::fprintf(stderr, "corvalen: %s\n", err.c_str());
      return 2;
    }
  }
  DoorChoice ssh;
  DoorChoice web;
  if (!choose_door(opt.ssh, "--ssh", "ADDR:PORT", parse_ssh_place, &ssh) ||
      !choose_door(opt.web, "--web", "[ADDR:]PORT", parse_web_place, &web)) {
    return 2;
  }
  ssh.dir = start_dir + "/" + std::string(dos::kPrivateDirName);
  // The doors' libraries are loaded only for a host that has a door.
  const DoorModule* doors = nullptr;
  if (ssh.on || web.on) {
    std::string err;
    doors = load_door_module(self, &err);
    if (!doors) {
      std::fprintf(stderr, "corvalen: %s needs %s: %s\n", ssh.on ? "--ssh" : "--web", kDoorModuleFile, err.c_str());
      return 2;
    }
  }
  if (web.on) web.dir = opt.web_pages.empty() ? doors->installed_web_pages(self) : opt.web_pages;
  if (web.on && !opt.check) {
    std::string err = "no page files are installed beside the program; --web-pages names them";
    if (!web.dir.empty()) web.door = doors->open_web(web.dir, opt.web_origins, opt.web_proxies, &err);
    if (!web.door) {
      std::fprintf(stderr, "corvalen: --web: %s\n", err.c_str());
      return 1;
    }
  }
  // The keys are made at the first start, and their fingerprints said at
  // every start, for the sysop to give the callers.
  if (ssh.on && !opt.check) {
    std::string err;
    std::vector<std::string> keys;
    ssh.door = doors->open_ssh(ssh.dir, &keys, &err);
    if (!ssh.door) {
      std::fprintf(stderr, "corvalen: --ssh: %s\n", err.c_str());
      return 1;
    }
    for (const std::string& k : keys) std::fprintf(stderr, "corvalen: SSH host key %s\n", k.c_str());
  }

  std::string display_note;
  LocalDisplay display(opt.headless || opt.check, &display_note);
  HostMachine host_machine(*hs, fs, display.console(), display.keyboard());
  display.attach(host_machine.machine(), host_machine.pump());
  hs->machine = &host_machine.machine();
  if (!display_note.empty() && ::isatty(STDOUT_FILENO)) std::fprintf(stderr, "corvalen: %s\n", display_note.c_str());
  if (opt.call_log.empty() && !display.headless()) opt.call_log = start_dir + "/" + kDrawnCallLog;

  std::unique_ptr<Line> line;
  std::string line_failure;  // said once the terminal is given back
  HostRunOptions run;
  run.check = opt.check;
  run.open_line = [&](int com, std::string* err) {
    line = open_line(lines, book, com, opt, ssh, web, host_machine.clock(), err);
    // The abort message has room for little of the reason: all of it here,
    // or after the screen when one is drawn.
    if (!line) line_failure = "corvalen: " + *err + "\n";
    if (display.headless()) {
      std::fputs(line_failure.c_str(), stderr);
      line_failure.clear();
    }
    host_machine.set_line(line.get());
    return line != nullptr;
  };
  run.describe_line = [&lines, &ssh, &web, doors](int com) {
    return describe_line(line_choice(lines, com)) + describe_ssh(ssh, doors) + describe_web(web, doors);
  };
  const int status = host_run(*hs, run);
  host_machine.set_line(nullptr);
  display.close();
  std::fputs(line_failure.c_str(), stderr);
  return status;
}
