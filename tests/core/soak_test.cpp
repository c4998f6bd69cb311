// A long life on the virtual clock: thousands of calls of mixed kinds, each
// rung in through the host's own waiting loop and played by a scripted
// caller, with the host's descriptors, child processes, heap and files
// looked at after every thousand, and the log read back block by block.
//
// The mix comes from a fixed seed, so every run makes the same calls. Each
// call's script also says which block of the log it must leave; the log must
// hold exactly those blocks, newest first, the older ones unchanged.

#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_session.h"
#include "sim/sim_xmodem_peer.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif
#ifdef SOAK_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// With the carrier watched, and without. Under the sanitizers a call costs
// about three times as much: fewer calls, still looked at after every
// thousand.
#ifdef SOAK_UNDER_ASAN
constexpr int kCalls = 4000;
constexpr int kUnwatchedCalls = 2000;
#else
constexpr int kCalls = 10000;
constexpr int kUnwatchedCalls = 3000;
#endif
constexpr int kRound = 1000;  // calls between two looks at the host
constexpr std::uint32_t kSeed = 20240611;
// What the heap may differ from the first round's without a trend: the
// simulation's queues hold a piece of storage more at one look than at
// another, and buffers grow to the largest text seen.
constexpr std::size_t kHeapMargin = 16 * 1024;

const char kFullMenu[] = "Select : ";
const char kExpertMenu[] = "Select (? = Help): ";
const char kPressEnter[] = "Press <ENTER> to Continue...";
const char kProtocols[] = "Enter a number : ";
const char kEditorPrompt[] = "[D]elete line? : ";

struct Account {
  const char* first;
  const char* last;
  const char* password;
  int level;
};
// John is a caller, Ann the operator (comments reach her).
constexpr std::array<Account, 2> kAccounts{{{"JOHN", "SMITH", "SECRET", 5}, {"ANN", "SYSOP", "BOSS", 10}}};
constexpr int kSysopLevel = 10;

std::string soak_config(bool carrier_watched) {
  return sim_config("USER:JOHN SMITH SECRET 5\nUSER:ANN SYSOP BOSS 10\n",
                    std::string(carrier_watched ? "CARRIER:Y" : "CARRIER:N") +
                        "\nSYSOP:10\nOVERWRITE:5\nPUBLIC:4\nPRIVATE:2\nEXTERNAL:Soak,SOAKSEND,SOAKRECV\n",
                    "C:\\FILES");
}

// The host directory in memory where the machine has a memory file system:
// the soak is about what the host keeps, and the disk's flushes would set
// its pace.
fs::path scratch_parent() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return {};
}

std::vector<std::uint8_t> some_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

const std::vector<std::uint8_t> kDownload = some_bytes(2000, 1);
const std::vector<std::uint8_t> kUpload = some_bytes(1500, 2);

void prepare(const fs::path& root) {
  fs::create_directories(root / "FILES");
  std::ofstream(root / "FILES" / "SOAK.BIN", std::ios::binary)
      .write(reinterpret_cast<const char*>(kDownload.data()), static_cast<std::streamsize>(kDownload.size()));
  std::ofstream longer(root / "FILES" / "LONG.TXT", std::ios::binary);
  for (int i = 1; i <= 50; ++i) longer << "A line of the long text, number " << i << "\r\n";
  // The operator's batch files: one says what it sends, one stores what the
  // upload program was asked for in the directory it runs in.
  std::ofstream(root / "SOAKSEND.BAT") << "printf 'sent %s\\r\\n' \"$3\"\n";
  std::ofstream(root / "SOAKRECV.BAT") << "printf 'stored\\r\\n' > \"$3\"\nprintf 'got %s\\r\\n' \"$3\"\n";
}

// ---- the host from outside: what it holds open, runs, keeps and stores

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// Children of this process, zombies included: a child not waited for is
// as much a leak as one still running.
int child_processes() {
  const std::string me = std::to_string(getpid());
  int n = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: the name may hold blanks and parentheses.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::size_t ppid_at = stat.find(' ', close + 2);
    if (ppid_at == std::string::npos) continue;
    std::size_t ppid_end = stat.find(' ', ppid_at + 1);
    if (stat.compare(ppid_at + 1, ppid_end - ppid_at - 1, me) == 0) ++n;
  }
  return n;
}

// Bytes handed out by the allocator and not yet given back. Under ASan the
// allocator is the sanitizer's, and glibc's figures would not move.
std::size_t heap_in_use() {
#ifdef SOAK_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Every entry under the host directory, the host's private ones included,
// but the mail files, which come and go with the calls.
int host_entries(const fs::path& root) {
  int n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().parent_path() != root || it->path().extension() != ".CV") ++n;
  }
  return n;
}

struct Look {
  int descriptors;
  int children;
  std::size_t heap;
  int entries;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h;
}

// ---- the log's timestamps

int days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A line's closing timestamp ("Wed Jun 15 10:00:05 1994"), checked down to
// its weekday, as one number that sorts by time; -1 when the line does not
// end in a valid one.
std::int64_t closing_stamp(std::string_view line) {
  static constexpr std::string_view kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (line.size() < 24) return -1;
  std::string_view t = line.substr(line.size() - 24);
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  if (t[3] != ' ' || t[7] != ' ' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ') return -1;
  int month = 0;
  while (month < 12 && kMonths[month] != t.substr(4, 3)) ++month;
  const int day = num(8, 2), hour = num(11, 2), minute = num(14, 2), second = num(17, 2), year = num(20, 4);
  if (month == 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || year < 1980) {
    return -1;
  }
  const int days = days_from_civil(year, month + 1, day);
  if (kDays[((days % 7) + 7) % 7] != t.substr(0, 3)) return -1;
  return (static_cast<std::int64_t>(days) * 86400) + hour * 3600 + minute * 60 + second;
}

// One block of the log: its text with each timestamp as <TS>, and its first
// and last time.
struct Block {
  std::string masked;
  std::int64_t first = -1;
  std::int64_t last = -1;
};

bool is_logoff(std::string_view entry) {
  for (std::string_view text :
       {"\tOff normally on ", "\tOff abnormally on ", "\tFell asleep on ", "\tEvent concluded on ",
        "\tWarm Boot executed on ", "\tCorvalen execution stopped via QUIT on ", "\tUnknown logoff on "}) {
    if (entry.substr(0, text.size()) == text && entry.size() == text.size() + 24) return true;
  }
  return false;
}

// The first `count` blocks of the log, each checked for its form: an empty
// line, the logon line of a remote caller, entries that begin with a tab,
// a logoff entry only as the last; times that never run backwards. Stores
// where the blocks end; false with *problem when the log is not so.
bool newest_blocks(std::string_view log, std::size_t count, std::vector<Block>* out, std::size_t* end,
                   std::string* problem) {
  std::size_t at = 0;
  auto next_line = [&](std::string_view* line) {
    std::size_t e = log.find("\r\n", at);
    if (e == std::string_view::npos) return false;
    *line = log.substr(at, e - at);
    at = e + 2;
    return true;
  };
  for (std::size_t b = 0; b < count; ++b) {
    const std::string where = "block " + std::to_string(b) + " at byte " + std::to_string(at) + ": ";
    std::string_view line;
    if (!next_line(&line) || !line.empty()) {
      *problem = where + "no empty line before it";
      return false;
    }
    Block block;
    block.masked = "\r\n";
    if (!next_line(&line)) {
      *problem = where + "it ends after its empty line";
      return false;
    }
    const std::int64_t opened = closing_stamp(line);
    const std::string_view who = line.substr(0, line.size() < 24 ? 0 : line.size() - 24);
    const std::size_t on_at = who.find(" on at 2400 on ");
    if (opened < 0 || on_at == std::string_view::npos || on_at + 15 != who.size() ||
        who.substr(0, on_at).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ") != std::string_view::npos) {
      *problem = where + "not a logon line: \"" + std::string(line) + "\"";
      return false;
    }
    block.masked += std::string(who) + "<TS>\r\n";
    block.first = block.last = opened;
    bool closed = false;
    while (at < log.size() && log.substr(at, 2) != "\r\n") {
      if (!next_line(&line)) {
        *problem = where + "a line without its line end";
        return false;
      }
      if (line.empty() || line[0] != '\t' || line.find('\r') != std::string_view::npos ||
          line.find('\n') != std::string_view::npos) {
        *problem = where + "not an entry: \"" + std::string(line) + "\"";
        return false;
      }
      if (closed) {
        *problem = where + "an entry after the logoff: \"" + std::string(line) + "\"";
        return false;
      }
      if (is_logoff(line)) {
        const std::int64_t t = closing_stamp(line);
        if (t < 0 || t < block.last) {
          *problem = where + "a logoff time before the logon: \"" + std::string(line) + "\"";
          return false;
        }
        block.last = t;
        block.masked += std::string(line.substr(0, line.size() - 24)) + "<TS>\r\n";
        closed = true;
      } else {
        block.masked += std::string(line) + "\r\n";
      }
    }
    if (!out->empty() && out->back().first < block.last) {
      *problem = where + "newer than the block before it";
      return false;
    }
    out->push_back(std::move(block));
  }
  *end = at;
  return true;
}

// ---- the calls

enum class Kind { kLogOnAndOff, kFailedLogon, kDrop, kTransfer, kMessage, kBusyAttempt, kReadAndKill };

// Where a caller may hang up. Past the names every drop leaves a block; at
// the first name nothing has been logged yet.
enum class Drop {
  kFirstName,
  kLastName,
  kPassword,
  kMenu,
  kComment,
  kMailReport,
  kPressEnter,
  kPage,
  kContinue,
  kRecipient,
  kEditorText,
  kEditorPrompt,
  kProtocolMenu,
  kOverwrite,
  kInDownload,
  kInUpload,
};
constexpr int kDrops = 16;
constexpr const char* kDropNames[kDrops] = {
    "the first name",    "the last name",          "the password",
    "the menu",          "the comment question",   "the mail report",
    "a pause",           "a page of text",         "the question between messages",
    "the recipient",     "a line of text",         "the editor's prompt",
    "the protocol menu", "the overwrite question", "a download",
    "an upload"};
constexpr int kKinds = 7;

struct Expected {
  std::string what;          // the call, for a failure's message
  std::string block;         // masked; empty when the call leaves none
  bool only_begins = false;  // the block is only known by how it begins
};

class Soak {
 public:
  explicit Soak(bool carrier_watched)
      : watched(carrier_watched), host(soak_config(carrier_watched), {}, prepare, scratch_parent()) {
    peer.attach(host.sim);
    for (std::size_t i = 0; i < kAccounts.size(); ++i)
      mail_names[i] = std::string(host.hs.tables.users[i].mail_name.view());
  }

  // The script of one call, and the block it must leave.
  Expected script(int number) {
    expert = false;
    Expected e;
    const Kind kind = pick_kind();
    ++kinds_seen[static_cast<std::size_t>(kind)];
    const std::size_t who = pick(2);
    const Account& a = kAccounts[who];
    e.what = "call " + std::to_string(number) + " (" + a.first + ")";
    SimCaller& c = host.caller();
    c.ring().expect("Enter First Name");
    switch (kind) {
      case Kind::kLogOnAndOff:
        e.what += " on and off";
        log_on(c, who);
        for (std::size_t n = pick(3); n > 0; --n) harmless_command(c);
        e.block = opening(a) + leave(c);
        break;
      case Kind::kFailedLogon:
        if (pick(2) == 0) {
          e.what += " with no account";
          c.type("nobody here " + std::string(a.password) + "\r").expect("Sorry - you are not registered here!");
          e.block = "\r\nNOBODY HERE on at 2400 on <TS>\r\n\tNo such user account!\r\n";
        } else {
          e.what += " with a wrong password";
          c.type(lower(a.first) + " " + lower(a.last) + "\r").expect("Enter Password").type("wrong\r");
          c.expect("Invalid Logon!!");
          e.block = opening(a) + "\tPassword failure!\r\n";
        }
        break;
      case Kind::kDrop: {
        const Drop d = static_cast<Drop>(pick(kDrops));
        ++drops_seen[static_cast<std::size_t>(d)];
        e.what += std::string(" dropped at ") + kDropNames[static_cast<std::size_t>(d)];
        e.block = drop(c, who, d);
        if (!watched) {
          // The modem's NO CARRIER answers whatever the host asked: a
          // block still, known by its logon line once the names were in.
          e.block = d == Drop::kFirstName || d == Drop::kLastName ? "\r\n" : opening(a);
          e.only_begins = true;
        }
        break;
      }
      case Kind::kTransfer:
        e.what += " with a transfer";
        log_on(c, who);
        e.block = opening(a) + transfer(c);
        e.block += leave(c);
        break;
      case Kind::kMessage:
        e.what += " saving a message";
        log_on(c, who);
        if (pick(4) == 0) {
          e.block = opening(a) + leave(c, true);
        } else {
          save_message(c);
          e.block = opening(a) + leave(c);
        }
        break;
      case Kind::kBusyAttempt:
        e.what += " with a busy attempt";
        if (pick(2) == 0) busy_attempt(c);
        log_on(c, who);
        if (pick(2) == 0) harmless_command(c);
        busy_attempt(c);
        e.block = opening(a) + leave(c);
        break;
      case Kind::kReadAndKill:
        e.what += " reading and killing mail";
        log_on(c, who);
        read_and_kill(c, who);
        e.block = opening(a) + leave(c);
        break;
    }
    return e;
  }

  // What the model holds of the mail files, against what the host stored:
  // each file of the model there with exactly its messages, none other.
  std::string mail_problem() const {
    std::string problem;
    auto check = [&](const std::string& base, int messages) {
      const fs::path p = host.root / (base + ".CV");
      const std::string text = read_all(p);
      int headers = 0, ends = 0;
      for (std::size_t at = 0; (at = text.find("FROM: ", at)) != std::string::npos; ++at) ++headers;
      for (std::size_t at = 0; (at = text.find("\r\n.\r\n", at)) != std::string::npos; ++at) ++ends;
      if (fs::exists(p) != (messages > 0) || headers != messages || ends != messages) {
        problem += base + ".CV holds " + std::to_string(headers) + " headers and " + std::to_string(ends) +
                   " ends, not " + std::to_string(messages) + "; ";
      }
    };
    check("PUBLIC", public_messages);
    check("COMMENTS", comments);
    int files = (public_messages > 0) + (comments > 0);
    for (std::size_t i = 0; i < kAccounts.size(); ++i) {
      check(mail_names[i], personal[i]);
      files += personal[i] > 0;
    }
    int found = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(host.root)) found += e.path().extension() == ".CV";
    if (found != files) problem += std::to_string(found) + " mail files, not " + std::to_string(files);
    return problem;
  }

  const bool watched;
  SimXmodemPeer peer;  // outlives the host's last turn
  SimSession host;
  int busy_attempts = 0;
  int saved = 0;
  std::array<int, kKinds> kinds_seen{};
  std::array<int, kDrops> drops_seen{};

 private:
  std::size_t pick(std::size_t n) { return rng() % n; }

  Kind pick_kind() {
    static constexpr std::array<std::pair<Kind, int>, kKinds> kWeights{{{Kind::kLogOnAndOff, 4},
                                                                        {Kind::kFailedLogon, 2},
                                                                        {Kind::kDrop, 4},
                                                                        {Kind::kTransfer, 3},
                                                                        {Kind::kMessage, 3},
                                                                        {Kind::kBusyAttempt, 2},
                                                                        {Kind::kReadAndKill, 1}}};
    int total = 0;
    for (const auto& w : kWeights) total += w.second;
    int r = static_cast<int>(pick(static_cast<std::size_t>(total)));
    for (const auto& w : kWeights) {
      if (r < w.second) return w.first;
      r -= w.second;
    }
    return Kind::kLogOnAndOff;
  }

  static std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return s;
  }
  static std::string opening(const Account& a) {
    return "\r\n" + std::string(a.first) + " " + a.last + " on at 2400 on <TS>\r\n";
  }
  const char* menu() const { return expert ? kExpertMenu : kFullMenu; }
  // After a command that waits for RETURN unless in expert mode.
  void pause(SimCaller& c) {
    if (!expert) c.expect(kPressEnter).type("\r");
    c.expect(menu());
  }

  void busy_attempt(SimCaller& c) {
    c.then([this] { host.sim.modem.another_caller(); });
    ++busy_attempts;
  }

  bool mail_report(std::size_t who) const {
    return personal[who] > 0 || public_messages > 0 || (kAccounts[who].level >= kSysopLevel && comments > 0);
  }

  // The names and the password, in one of the ways a caller may give them.
  void type_names(SimCaller& c, std::size_t who) {
    const Account& a = kAccounts[who];
    switch (pick(3)) {
      case 0:
        c.type(lower(a.first) + " " + lower(a.last) + " " + lower(a.password) + "\r");
        break;
      case 1:
        c.type(std::string(a.first) + ", " + a.last + "\r")
            .expect("Enter Password")
            .type(a.password + std::string("\r"));
        break;
      default:
        c.type(lower(a.first) + "\r").expect("Enter Last Name").type(std::string(a.last) + "\r");
        c.expect("Enter Password").type(lower(a.password) + "\r");
        break;
    }
  }
  void log_on(SimCaller& c, std::size_t who) {
    type_names(c, who);
    if (mail_report(who)) c.expect(kPressEnter).type("\r");
    c.expect(kFullMenu);
  }

  void harmless_command(SimCaller& c) {
    switch (pick(3)) {
      case 0:
        c.type("TIME\r").expect("Current system time is : ");
        pause(c);
        break;
      case 1:
        c.type("I\r").expect("Corvalen Plus   V1.11");
        pause(c);
        break;
      default:
        expert = !expert;
        c.type("X\r").expect(menu());
        break;
    }
  }

  // G and the comment question: N, or Y with a comment written and saved.
  std::string leave(SimCaller& c, bool with_comment = false) {
    c.type("G\r").expect("comment");
    if (with_comment) {
      c.type("Y\r");
      type_text(c);
      c.type("s\r");
      ++comments;
      ++saved;
    } else {
      c.type("N\r");
    }
    return "\tOff normally on <TS>\r\n";
  }

  void type_text(SimCaller& c) {
    static const char* const kWords[] = {"the", "line", "was", "quiet", "today", "files", "are", "new", "and", "old"};
    c.expect("....|]\r\n");
    const std::size_t lines = 1 + pick(3);
    for (std::size_t i = 1; i <= lines; ++i) {
      std::string text;
      for (std::size_t w = 2 + pick(8); w > 0; --w) text += std::string(kWords[pick(10)]) + (w > 1 ? " " : "");
      c.expect(" " + std::to_string(i) + "[").type(text + "\r");
    }
    c.expect(" " + std::to_string(lines + 1) + "[").type("\r").expect(kEditorPrompt);
  }

  void save_message(SimCaller& c) {
    switch (pick(3)) {
      case 0:
        c.type("E U\r");
        type_text(c);
        ++public_messages;
        break;
      case 1:
        c.type("E C\r");
        type_text(c);
        ++comments;
        break;
      default: {
        const std::size_t to = pick(2);
        c.type("E\r").expect("Select One : ").type("P\r").expect("Send message to : ");
        c.type(lower(kAccounts[to].first) + " " + kAccounts[to].last + "\r");
        type_text(c);
        ++personal[to];
        break;
      }
    }
    // Now and then the message is listed before it is saved.
    if (pick(3) == 0) c.type("L\r").expect(kEditorPrompt);
    c.type("S\r").expect(menu());
    ++saved;
  }

  void read_and_kill(SimCaller& c, std::size_t who) {
    if (personal[who] > 0) {
      c.type("R P\r");
      if (personal[who] > 1) c.expect("Continue? ({Y}/[N]) ").type("N\r");
      pause(c);
    }
    c.type("K P\r");
    if (personal[who] > 0) {
      c.expect("Continue ([Y]/{N}) ? : ").type("Y\r").expect("Mail deleted.");
      personal[who] = 0;
    } else {
      c.expect("No Personal mail to delete.");
    }
    pause(c);
    // The operator clears the public messages and the comments now and then.
    if (kAccounts[who].level >= kSysopLevel && pick(2) == 0) {
      c.type("K U\r");
      if (public_messages > 0) {
        c.expect("Continue ([Y]/{N}) ? : ").type("Y\r").expect("Mail deleted.");
        public_messages = 0;
      }
      pause(c);
      c.type("K C\r");
      if (comments > 0) {
        c.expect("Continue ([Y]/{N}) ? : ").type("Y\r").expect("Mail deleted.");
        comments = 0;
      }
      pause(c);
    }
  }

  // A download or an upload, built in or through the operator's batch files.
  std::string transfer(SimCaller& c) {
    const std::size_t way = pick(8);
    if (way == 0) {
      c.type("D SOAK.BIN\r").expect(kProtocols).type("3\r").expect("sent SOAK.BIN\r\n");
      pause(c);
      return "\tDownload of SOAK.BIN using Soak \r\n";
    }
    if (way == 1) {
      c.type("U EXT.TXT\r");
      if (ext_exists) c.expect("Overwrite existing file? (Y/N) : ").type("Y\r").expect("backup").type("N\r");
      c.expect(kProtocols).type("3\r").expect("got EXT.TXT\r\n");
      ext_exists = true;
      pause(c);
      c.then([this] { landed("EXT.TXT", "stored\r\n"); });
      return "\tUpload of EXT.TXT using Soak \r\n";
    }
    if (way < 5) {
      c.type(way == 2 ? "D soak.bin\r" : "D\r");
      if (way != 2) c.expect("Enter Filename to Download : ").type("soak.bin\r");
      c.expect(kProtocols).type(way == 4 ? "2\r" : "1\r").expect("Begin your Download");
      c.then([this] { peer.start_receive(); }).until([this] { return peer.done(); });
      c.expect("Download Complete.").then([this] {
        if (peer.result() != xfer::TransferResult::kSuccessful || peer.received().size() < kDownload.size() ||
            !std::equal(kDownload.begin(), kDownload.end(), peer.received().begin())) {
          ADD_FAILURE() << "the caller did not get the file";
        }
      });
      pause(c);
      return "\tDownload of SOAK.BIN successful\r\n";
    }
    c.type("U UP.BIN\r");
    if (up_exists) {
      c.expect("Overwrite existing file? (Y/N) : ").type("Y\r").expect("backup").type(pick(2) == 0 ? "Y\r" : "N\r");
    }
    const std::int16_t block = way == 5 ? 1024 : 128;
    c.expect(kProtocols).type(block == 1024 ? "2\r" : "1\r").expect("Begin your Upload");
    c.then([this, block] { peer.start_send(kUpload, block); }).until([this] { return peer.done(); });
    c.expect("Upload Complete").then([this, block] {
      std::string padded(kUpload.begin(), kUpload.end());
      padded.resize((kUpload.size() + block - 1) / block * block, '\x1a');
      landed("UP.BIN", padded);
    });
    up_exists = true;
    pause(c);
    return "\tUpload of UP.BIN successful\r\n";
  }

  void landed(const std::string& name, const std::string& bytes) const {
    if (read_all(host.root / "FILES" / name) != bytes) ADD_FAILURE() << name << " did not land as sent";
  }

  // The caller hangs up at the prompt, after a while of silence. With the
  // carrier watched the host sees the line go at whatever it reads; the
  // block that says so.
  std::string drop(SimCaller& c, std::size_t who, Drop d) {
    const Account& a = kAccounts[who];
    const std::string abnormal = "\tOff abnormally on <TS>\r\n";
    auto hang_up = [&] { c.wait(static_cast<std::int64_t>(pick(30000))).drop_carrier(); };
    switch (d) {
      case Drop::kFirstName:
        hang_up();
        return "";
      case Drop::kLastName:
        c.type(lower(a.first) + "\r").expect("Enter Last Name");
        hang_up();
        return "";
      case Drop::kPassword:
        c.type(std::string(a.first) + " " + a.last + "\r").expect("Enter Password");
        hang_up();
        return opening(a);
      case Drop::kMailReport:
        // With no mail to report, at the menu that follows.
        type_names(c, who);
        c.expect(mail_report(who) ? kPressEnter : kFullMenu);
        hang_up();
        return opening(a) + abnormal;
      default:
        break;
    }
    log_on(c, who);
    switch (d) {
      case Drop::kMenu:
        break;
      case Drop::kComment:
        c.type("G\r").expect("comment");
        hang_up();
        return opening(a) + "\tOff normally on <TS>\r\n";
      case Drop::kPressEnter:
        c.type("TIME\r").expect(kPressEnter);
        break;
      case Drop::kPage:
        c.type("T LONG.TXT\r").expect("number 21\r\n").expect(kPressEnter);
        break;
      case Drop::kContinue:
        c.type("E U\r");
        type_text(c);
        c.type("S\r").expect(kFullMenu);
        ++public_messages;
        ++saved;
        c.type("R U\r");
        c.expect(public_messages > 1 ? "Continue? ({Y}/[N]) " : kPressEnter);
        break;
      case Drop::kRecipient:
        c.type("E P\r").expect("Send message to : ");
        break;
      case Drop::kEditorText:
        c.type("E C\r").expect("....|]\r\n").expect(" 1[").type("half a line");
        break;
      case Drop::kEditorPrompt:
        c.type("E U\r");
        type_text(c);
        break;
      case Drop::kProtocolMenu:
        c.type("D SOAK.BIN\r").expect(kProtocols);
        break;
      case Drop::kOverwrite:
        c.type("U UP.BIN\r");
        if (up_exists) {
          c.expect("Overwrite existing file? (Y/N) : ");
        } else {
          c.expect(kProtocols);
        }
        break;
      case Drop::kInDownload: {
        c.type("D SOAK.BIN\r").expect(kProtocols).type("1\r").expect("Begin your Download");
        // Four blocks and a half in.
        c.then([this] {
           transfer_mark = host.sim.modem.caller_received().size();
           peer.start_receive();
         })
            .until([this] { return host.sim.modem.caller_received().size() > transfer_mark + 600; })
            .drop_carrier()
            .until([this] { return peer.done(); });
        return opening(a) + "\tDownload of SOAK.BIN failed\r\n" + abnormal;
      }
      case Drop::kInUpload: {
        c.type("U UP.BIN\r");
        if (up_exists) c.expect("Overwrite existing file? (Y/N) : ").type("Y\r").expect("backup").type("N\r");
        c.expect(kProtocols).type("1\r").expect("Begin your Upload");
        // The host's answer to the third block.
        c.then([this] {
           transfer_mark = host.sim.modem.caller_received().size();
           peer.start_send(kUpload, 128);
         })
            .until([this] { return host.sim.modem.caller_received().size() > transfer_mark + 3; })
            .drop_carrier()
            .until([this] { return peer.done(); });
        up_exists = true;
        return opening(a) + "\tUpload of UP.BIN failed\r\n" + abnormal;
      }
      default:
        break;
    }
    hang_up();
    return opening(a) + abnormal;
  }
  std::mt19937 rng{kSeed};
  bool expert = false;
  bool up_exists = false;
  bool ext_exists = false;
  std::size_t transfer_mark = 0;
  int public_messages = 0;
  int comments = 0;
  std::array<int, kAccounts.size()> personal{};
  std::array<std::string, kAccounts.size()> mail_names;
};

// The log as the rounds leave it: each round's blocks come in front of what
// the round before left, which stays as it was to the byte.
class LogWatch {
 public:
  // Empty when the log holds the round's blocks, newest first, as their
  // calls said, and then the log as it was.
  std::string check(const fs::path& path, const std::vector<Expected>& round) {
    const std::string log = read_all(path);
    std::vector<const Expected*> logged;
    for (auto it = round.rbegin(); it != round.rend(); ++it) {
      if (!it->block.empty()) logged.push_back(&*it);
    }
    std::vector<Block> blocks;
    std::size_t end = 0;
    std::string problem;
    if (!newest_blocks(log, logged.size(), &blocks, &end, &problem)) return problem;
    for (std::size_t i = 0; i < logged.size(); ++i) {
      const std::string& want = logged[i]->block;
      if (logged[i]->only_begins ? blocks[i].masked.compare(0, want.size(), want) != 0 : blocks[i].masked != want) {
        return logged[i]->what + " left\n" + blocks[i].masked + "where it should have left\n" + want;
      }
    }
    if (log.size() - end != size_ || fnv1a(std::string_view(log).substr(end)) != hash_) {
      return "the older blocks changed, or more blocks came than calls were made";
    }
    if (!blocks.empty() && newest_ >= 0 && blocks.back().first < newest_) return "a block older than the last round's";
    blocks_ += logged.size();
    size_ = log.size();
    hash_ = fnv1a(log);
    if (!blocks.empty()) newest_ = blocks.front().last;
    return "";
  }
  std::size_t blocks() const { return blocks_; }

 private:
  std::size_t blocks_ = 0;
  std::size_t size_ = 0;
  std::uint64_t hash_ = fnv1a("");
  std::int64_t newest_ = -1;
};

std::string shown(const std::vector<Look>& looks) {
  std::string s;
  for (const Look& l : looks) {
    s += "\n  descriptors " + std::to_string(l.descriptors) + ", children " + std::to_string(l.children) + ", heap " +
         std::to_string(l.heap) + ", entries " + std::to_string(l.entries);
  }
  return s;
}

void soak_calls(bool carrier_watched, int calls) {
  Soak soak(carrier_watched);
  SimSession& host = soak.host;
  ASSERT_FALSE(host.startup_error) << host.hs.abort_message.str();

  LogWatch log;
  std::vector<Expected> round;
  round.reserve(kRound);
  std::vector<Look> looks;
  looks.reserve(calls / kRound);

  for (int call = 1; call <= calls; ++call) {
    // A call that never ends in virtual time is a stuck host.
    host.sim.set_limit_ms(host.sim.now() + 6LL * 3600 * 1000);
    round.push_back(soak.script(call));
    const std::string& what = round.back().what;
    try {
      host.run_until_idle();
    } catch (const SimRunaway& stuck) {
      FAIL() << what << ": " << stuck.what() << ", the caller's screen:\n" << host.received();
    }
    ASSERT_FALSE(host.caller().failed() || testing::Test::HasFailure()) << what << ", the caller's screen:\n"
                                                                        << host.received();
    ASSERT_TRUE(host.caller().done()) << what;
    ASSERT_FALSE(host.sim.modem.online()) << what << ": the host never hung up";
    ASSERT_FALSE(fs::exists(host.root / "CORVALEN.TMP")) << what << ": its block was not merged";
    host.forget_records();
    if (call % kRound != 0) continue;

    ASSERT_EQ(log.check(host.root / "CORVALEN.LOG", round), "") << "after call " << call;
    ASSERT_EQ(soak.mail_problem(), "") << "after call " << call;
    round.clear();
    looks.push_back(Look{open_descriptors(), child_processes(), heap_in_use(), host_entries(host.root)});
    const Look& first = looks.front();
    const Look& now = looks.back();
    EXPECT_EQ(now.descriptors, first.descriptors) << "after call " << call << shown(looks);
    EXPECT_EQ(now.children, 0) << "after call " << call << shown(looks);
    EXPECT_EQ(now.entries, first.entries) << "after call " << call << shown(looks);
    EXPECT_LE(now.heap, first.heap + kHeapMargin) << "after call " << call << shown(looks);
    if (testing::Test::HasFailure()) return;
  }
  std::printf("%s\n", shown(looks).c_str());
  EXPECT_GT(log.blocks(), static_cast<std::size_t>(calls) * 9 / 10);
  EXPECT_GT(soak.busy_attempts, 0);
  EXPECT_EQ(host.sim.modem.busy_callers(), soak.busy_attempts);
  EXPECT_GT(soak.saved, 0);
  for (std::size_t k = 0; k < soak.kinds_seen.size(); ++k) EXPECT_GT(soak.kinds_seen[k], 0) << "kind " << k;
  for (std::size_t d = 0; d < soak.drops_seen.size(); ++d) EXPECT_GT(soak.drops_seen[d], 0) << kDropNames[d];
}

TEST(Soak, ThousandsOfCallsLeaveTheHostAsTheyFoundIt) { soak_calls(true, kCalls); }

// Without the carrier watched a hang-up reaches the host only as the
// modem's text and the prompts' time-outs.
TEST(Soak, ThousandsOfCallsWithTheCarrierUnwatched) { soak_calls(false, kUnwatchedCalls); }

}  // namespace
