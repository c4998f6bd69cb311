#include "sim/sim_machine.h"

#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "state/host_state.h"

namespace {
// While a real program runs: how long a wait looks at its descriptors, and
// the most the virtual clock moves meanwhile.
constexpr int kRealWaitMs = 2;
constexpr std::int64_t kProgramStepMs = 5;
// Nothing due at all: time just flows, in steps of this.
constexpr std::int64_t kIdleStepMs = 10;

std::filesystem::path make_scratch_dir(const std::filesystem::path& parent) {
  const std::filesystem::path in = parent.empty() ? std::filesystem::temp_directory_path() : parent;
  std::string tmpl = (in / "corvalen-sim-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
}  // namespace

SimMachine::SimMachine(HostState& hs, HayesOptions modem_options, const std::filesystem::path& scratch_parent)
    : root(make_scratch_dir(scratch_parent)),
      files(root.string()),
      host_(hs, files, screen, keyboard, clock, kIdleStepMs,
            [this](std::vector<pollfd>& fds, std::int64_t wait_ms) { wait(fds, wait_ms); }),
      machine(host_.machine()) {
  modem.options() = std::move(modem_options);
  machine.operator_terminal = &terminal;
  machine.termination = [this] { return termination_signal; };
  host_.set_line(&line);
  add_source(&caller, [this] { return caller.activity(); });
  add_source(&terminal, [this] { return terminal.activity(); });
  activities_.push_back([this] {
    return line.activity() + host_.processes().activity() + (other_line_activity_ ? other_line_activity_() : 0);
  });
  hs.machine = &machine;
}

SimMachine::~SimMachine() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void SimMachine::set_line(Line* other, std::function<std::uint64_t()> activity) {
  host_.set_line(other != nullptr ? other : &line);
  other_line_activity_ = other != nullptr ? std::move(activity) : nullptr;
}

void SimMachine::add_source(PumpSource* source, std::function<std::uint64_t()> activity) {
  host_.add_source(source);
  activities_.push_back(std::move(activity));
}

std::uint64_t SimMachine::activity() const {
  std::uint64_t sum = 0;
  for (const auto& a : activities_) sum += a();
  return sum;
}

void SimMachine::wait(std::vector<pollfd>& fds, std::int64_t wait_ms) {
  if (!fds.empty()) ::poll(fds.data(), fds.size(), kRealWaitMs);
  // The last turn moved something: the host looks again before time passes.
  const std::uint64_t now_activity = activity();
  if (now_activity != seen_activity_) {
    seen_activity_ = now_activity;
    due_turn_taken_ = false;
    return;
  }
  // A source has work due now (a step the test just added, bytes queued):
  // one turn for it first. Once more would be a source that is always due.
  if (wait_ms == 0 && !due_turn_taken_) {
    due_turn_taken_ = true;
    return;
  }
  due_turn_taken_ = false;
  const std::int64_t now = clock.now();
  std::int64_t next = host_.pump().next_wakeup_after(now);
  if (next < 0) next = now + kIdleStepMs;
  if (host_.processes().live() > 0) next = std::min(next, now + kProgramStepMs);
  if (until_ >= 0) {
    next = std::min(next, until_);
  } else if (next > limit_ms_) {
    throw SimRunaway("simulation ran past " + std::to_string(limit_ms_ / 1000) + " s of virtual time");
  }
  clock.advance_to(next);
}

void SimMachine::run_for(std::int64_t ms) {
  until_ = clock.now() + ms;
  while (clock.now() < until_) idle();
  idle();
  until_ = -1;
}
