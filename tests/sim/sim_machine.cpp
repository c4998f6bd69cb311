#include "sim/sim_machine.h"

#include <string>

#include "comm/serial_port.h"
#include "comm/timers.h"
#include "state/host_state.h"

SimMachine::SimMachine(HostState& hs, HayesOptions modem_options) : hs_(hs) {
  modem.options() = std::move(modem_options);
  machine.clock = &clock;
  machine.console = &screen;
  machine.text_console = &screen;
  machine.keyboard = &keyboard;
  machine.line = &line;
  machine.idle = [this] { idle(); };
  hs.machine = &machine;
}

void SimMachine::add_source(PumpSource* source, std::function<std::uint64_t()> activity) {
  sources_.push_back(Source{source, std::move(activity)});
}

std::uint64_t SimMachine::activity() const {
  std::uint64_t sum = line.activity() + caller.activity();
  for (const Source& s : sources_) sum += s.activity();
  return sum;
}

void SimMachine::turn() {
  static const std::vector<pollfd> kNoFds;
  std::int64_t now = clock.now();
  caller.service(kNoFds, now);
  line.service(kNoFds, now);
  if (hs_.port != nullptr) port_service(*hs_.port);
  for (const Source& s : sources_) s.source->service(kNoFds, now);
  // As the production pump ends its turn.
  caller.after_turn();
  line.after_turn();
  for (const Source& s : sources_) s.source->after_turn();
}

void SimMachine::idle() {
  std::uint64_t before = activity();
  turn();
  if (activity() != before) return;

  std::int64_t now = clock.now();
  std::int64_t next = -1;
  auto consider = [&](std::int64_t t) {
    if (t > now && (next < 0 || t < next)) next = t;
  };
  consider(caller.next_wakeup_ms());
  consider(line.next_wakeup_ms());
  consider(deadline_due_ms(hs_));
  for (const Source& s : sources_) consider(s.source->next_wakeup_ms());
  // Nothing due at all: time just flows, in the clock's own steps.
  if (next < 0) next = now + 10;
  if (next > limit_ms_) {
    throw SimRunaway("simulation ran past " + std::to_string(limit_ms_ / 1000) + " s of virtual time");
  }
  clock.advance_to(next);
  turn();
}

void SimMachine::run_for(std::int64_t ms) {
  std::int64_t end = clock.now() + ms;
  while (clock.now() < end) {
    std::uint64_t before = activity();
    turn();
    if (activity() != before) continue;
    std::int64_t next = end;
    auto consider = [&](std::int64_t t) {
      if (t > clock.now() && t < next) next = t;
    };
    consider(caller.next_wakeup_ms());
    consider(line.next_wakeup_ms());
    for (const Source& s : sources_) consider(s.source->next_wakeup_ms());
    clock.advance_to(next);
  }
  turn();
}
