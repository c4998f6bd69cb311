#include "term/caller_io.h"

#include <algorithm>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "screen/screen.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr int kBackspace = 8;
constexpr int kBell = 7;

void print_char(HostState& hs, char c) { console_print(hs, std::string_view(&c, 1)); }

bool to_line(const HostState& hs) { return hs.local_mode == 0 && hs.port != nullptr; }

// Echo bytes never wait: what does not fit in the transmit ring is lost.
void echo_byte(HostState& hs, int byte) {
  if (to_line(hs)) port_put_byte(hs, static_cast<std::uint8_t>(byte), *hs.port);
}

Keyboard* keyboard_of(HostState& hs) { return hs.machine->keyboard; }

int wait_key(HostState& hs) { return keyboard_wait_key(*hs.machine); }

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The edited field: a buffer of m + 1 bytes as the host always had it, with
// the console cursor kept at the field start plus the position.
class Field {
 public:
  Field(HostState& hs, std::int16_t m, std::string_view initial)
      : hs_(hs),
        size_(std::max<int>(m, 0)),
        buf_(static_cast<std::size_t>(size_) + 1, '\0'),
        last_(size_ - 1),
        start_(screen_where(hs)) {
    std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), static_cast<std::size_t>(size_)),
                buf_.begin());
  }

  void go_to(int pos) { screen_goto(hs_, start_.row, static_cast<std::int16_t>(start_.column + pos)); }

  // Backspace; `remote` says whether the caller's screen follows.
  void backspace(bool remote) {
    if (position_ <= last_ && at(position_) == '\0') {
      if (remote) {
        if (position_ > 0) echo_byte(hs_, kBackspace);
        echo_byte(hs_, ' ');
        echo_byte(hs_, kBackspace);
      }
      position_ = std::max(position_ - 1, 0);
      at(position_) = '\0';
      go_to(position_);
      console_print(hs_, " ");
      go_to(position_);
    }
    // A full line: the cursor stands on the last character, which goes.
    if (position_ == last_ && at(position_) != '\0') {
      at(position_) = '\0';
      console_print(hs_, " ");
      go_to(position_);
      if (remote) {
        echo_byte(hs_, kBackspace);
        echo_byte(hs_, ' ');
        echo_byte(hs_, kBackspace);
      }
    }
  }

  bool can_store() const { return last_ >= 0; }
  bool full_at_last() const { return position_ == last_ && at(position_) != '\0'; }
  int position() const { return position_; }

  // Stores c at the position and advances; `terminate` writes the NUL
  // behind it, as the remote input does.
  void store(char c, bool terminate) {
    at(position_) = c;
    ++position_;
    if (position_ > last_) {
      position_ = last_;
    } else if (terminate) {
      at(position_) = '\0';
    }
    go_to(position_);
  }

  // RETURN or time-out of the remote input.
  void end_remote() {
    if (position_ == last_) ++position_;
    at(position_) = '\0';
  }
  // RETURN of the local input: the NUL goes behind the position.
  void end_local() {
    if (position_ + 1 <= size_) at(position_ + 1) = '\0';
  }

  std::string text() const { return std::string(buf_.c_str()); }

 private:
  char& at(int i) { return buf_[static_cast<std::size_t>(i)]; }
  char at(int i) const { return buf_[static_cast<std::size_t>(i)]; }

  HostState& hs_;
  int size_;
  std::string buf_;
  int last_;
  int position_ = 0;
  ConsolePosition start_;
};

}  // namespace

void say(HostState& hs, std::string_view text) {
  console_print(hs, text);
  if (to_line(hs)) modem_send(hs, text, 1000);
}

void say_newlines(HostState& hs, std::int16_t count, std::int16_t bell) {
  for (int i = 0; i < count; ++i) {
    console_print(hs, "\n");
    if (to_line(hs)) modem_send(hs, "\r\n", 1000);
  }
  if (bell == 1) {
    print_char(hs, static_cast<char>(kBell));
    echo_byte(hs, kBell);
  }
}

std::int16_t read_line(HostState& hs, std::int16_t m, std::string& line, std::int16_t echo,
                       std::int32_t timeout_ms) {
  Field field(hs, m, {});
  bool restart_timeout = true;
  bool done = false;
  bool timed_out = false;

  for (;;) {
    int c = -1;
    // A key at the host's keyboard is taken first; the caller's byte then
    // stays in the ring for the next pass instead of being thrown away.
    Keyboard* kb = keyboard_of(hs);
    if (kb != nullptr && kb->key_waiting()) {
      c = kb->read_key();
      if (c == pc_key::kExtended) {
        int scan = kb->key_waiting() ? kb->read_key() : wait_key(hs);
        c = 0;
        if (scan == pc_key::kF1) {
          if (hs.local_mode != 0) {
            hs.chat_enabled = hs.chat_enabled != 0 ? 0 : 1;
          } else {
            say(hs, "\a");
            if (hs.operator_keys.chat != nullptr) hs.operator_keys.chat(hs);
            line.clear();
            return 0;
          }
        }
      }
    } else if (hs.port != nullptr) {
      c = port_get_byte(*hs.port);  // the port is read in local mode too
    }

    if (c == -1) {
      if (hs.carrier_watch == 1 && hs.local_mode == 0 && hs.port != nullptr) {
        hs.carrier_present = static_cast<std::int16_t>(port_carrier(*hs.port));
        if (hs.carrier_present == 0) {
          line = field.text();
          return -1;
        }
      }
      if (restart_timeout) {
        deadline_set(hs, timeout_ms);
        restart_timeout = false;
      }
      // A host told to end (SIGTERM and the like) takes it as the time-out,
      // so the session ends through its usual steps instead of waiting on.
      if (deadline_passed(hs) || hs.machine->termination() != 0) {
        timed_out = true;
        done = true;
        restart_timeout = true;
      } else {
        hs.machine->idle();
        continue;
      }
    } else {
      // Any key, even one that is ignored below, restarts the time-out.
      restart_timeout = true;
    }

    if (c == '\r') {
      done = true;
      c = 0;
    }
    if (!(c >= 0x20 && c <= 0x7E) && c != kBackspace) c = 0;

    if (c != 0 && !done) {
      if (c == kBackspace) {
        field.backspace(to_line(hs));
      } else if (field.can_store()) {
        // A full line: the new character replaces the last one there too.
        if (field.full_at_last()) echo_byte(hs, kBackspace);
        if (echo == kEchoChars) {
          print_char(hs, static_cast<char>(c));
          echo_byte(hs, c);
        } else if (echo == kEchoStars) {
          console_print(hs, "*");
          echo_byte(hs, '*');
        }
        field.store(static_cast<char>(c), true);
      }
    }

    if (done) {
      field.end_remote();
      line = field.text();
      say_newlines(hs, 1, 0);
      return timed_out ? -1 : 0;
    }
  }
}

void read_local_line(HostState& hs, std::int16_t m, std::string& line, std::int16_t echo) {
  Field field(hs, m, line);
  for (;;) {
    int key = wait_key(hs);
    if (key < 0 || key == pc_key::kReturn) break;
    if (key == pc_key::kExtended) {
      if (wait_key(hs) < 0) break;  // the scan code; the key is ignored
      continue;
    }
    if (key == kBackspace) {
      field.backspace(false);
      continue;
    }
    if (key < 0x20 || key > 0x7D || !field.can_store()) continue;
    char c = static_cast<char>(key);
    print_char(hs, echo == kEchoChars ? c : '*');
    field.store(c, false);
  }
  field.end_local();
  line = field.text();
}

// Pass the result back as start to walk a line: "DIR A" from 0 gives DIR and 4, then from 4 gives
// A and 0. The 0 can mark the end because a following word has a word and a separator before it,
// so it begins at 2 or later.
std::int16_t next_word(std::string& out, std::string_view line, std::int16_t start) {
  out.clear();
  line = line.substr(0, line.find('\0'));
  const std::size_t n = line.size();
  std::size_t i = start > 0 ? static_cast<std::size_t>(start) : 0;
  while (i < n && !is_word_char(line[i])) ++i;
  if (i >= n) return 0;
  while (i < n && is_word_char(line[i])) out += line[i++];
  if (i >= n) return 0;
  while (i < n && !is_word_char(line[i])) ++i;
  return i < n ? static_cast<std::int16_t>(i) : 0;
}
