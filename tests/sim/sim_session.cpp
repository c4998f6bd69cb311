/*
 * Runs the host's own start-up, waiting loop and session code on a simulated machine with a
 * scratch directory. The constructor writes the configuration and starts the host; after that a
 * test either drives one session with call() or local(), or lets run_until_idle() make waiting
 * passes until the scripts are played out. The ASSERT checks return only from the method they
 * stand in, so a caller has to look for a fatal failure itself before it goes on.
 */
#include "sim/sim_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "core/host_run.h"
#include "core/waiting_loop.h"
#include "input/caller_io.h"
#include "log/log.h"
#include "machine/keyboard.h"

std::string sim_config(const std::string& users, const std::string& extra, const std::string& start) {
  return "PORT:1\nBAUD:2400\nRINGBACK:N\nINIT:ATE0V1\nLOG:Y\nSTART:" + start + "\n" + extra + users;
}

SimSession::SimSession(const std::string& config, HayesOptions modem,
                       const std::function<void(const std::filesystem::path&)>& prepare,
                       const std::filesystem::path& scratch_parent)
    : hs_storage(std::make_unique<HostState>()),
      hs(*hs_storage),
      sim(hs, std::move(modem), scratch_parent),
      root(sim.root),
      files(sim.files),
      keys(sim.console, sim.clock) {
  // The scripted operator takes the place of the machine's own keyboard before the host starts. It
  // is added as a source too, since its steps need turns and its activity keeps the clock from
  // jumping.
  sim.machine.keyboard = keys;
  sim.add_source(&keys, [this] { return keys.activity(); });
  write_file("CORVALEN.CFG", config);
  if (prepare) prepare(root);

  // The host's own start-up, up to the waiting screen; the line is the
  // simulated one the machine already has.
  HostRunOptions options;
  options.open_line = [](int /*com*/, std::string* /*err*/) { return true; };
  // The settings are looked at only after this call, because the host's start-up is what fills
  // them from the configuration.
  const bool ready = host_start(hs, options, &outcome);
  startup_error = outcome.error || !ready;
  // An ISDN line ends in a terminal adapter, as the configuration says.
  if (hs.settings.isdn == 1) sim.modem.options().isdn = true;
}

SimSession::~SimSession() { shutdown(hs, outcome); }

void SimSession::write_file(const std::string& rel, const std::string& bytes) {
  std::filesystem::path p = root / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SimSession::remove_file(const std::string& rel) {
  std::error_code ec;
  std::filesystem::remove(root / rel, ec);
}

std::string SimSession::read_file(const std::string& rel) const {
  std::ifstream in(root / rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SimSession::answer() {
  ASSERT_FALSE(startup_error) << hs.abort_message.str();
  ASSERT_NE(hs.port, nullptr);
  sim.modem.ring();
  // The waiting loop's passes until one answers the call and greets it.
  const std::int64_t give_up = sim.now() + 120000;
  // The limit is in virtual time, two minutes from the ring, so a host that never answers fails
  // the test instead of looping on.
  while (!waiting_watch(hs, flags)) {
    ASSERT_LT(sim.now(), give_up) << "the waiting loop never answered the call";
    ASSERT_FALSE(flags.end_request) << "the host ended instead of answering";
  }
}

void SimSession::call() {
  answer();
  if (!testing::Test::HasFatalFailure()) run_session(hs, flags);
}

void SimSession::local() {
  ASSERT_FALSE(startup_error) << hs.abort_message.str();
  keys.press_now(pc_key::kReturn);
  const std::int64_t give_up = sim.now() + 120000;
  while (!waiting_watch(hs, flags)) {
    ASSERT_LT(sim.now(), give_up) << "the waiting loop never took the operator's RETURN";
  }
  run_session(hs, flags);
}

void SimSession::online_in(const std::string& dos_dir) {
  // Drops the drive prefix to get a path under the scratch root: C:\GAMES\NEW becomes GAMES/NEW.
  // The min keeps substr from throwing on a name shorter than three characters.
  std::string rel = dos_dir.substr(std::min<std::size_t>(3, dos_dir.size()));
  for (char& c : rel) if (c == '\\') c = '/';
  std::filesystem::create_directories(root / rel);
  ASSERT_TRUE(files.change_dir(dos_dir));
  answer();
  // Stands in for the logon dialogue by making the first configured user the current one, so the
  // configuration must hold at least one user.
  hs.session.current_user = 0;
  hs.session.expert_mode = 1;
  log_logon(hs, hs.tables.users[0].first_name, hs.tables.users[0].last_name);
}

std::string SimSession::logged_since_logon() const {
  const std::string tmp = read_file("CORVALEN.TMP");
  // The search starts at 2 to step over the line end that opens the logon entry. The next line end
  // closes that entry, and what follows it is returned.
  const std::size_t end = tmp.find("\r\n", 2);
  return end == std::string::npos ? std::string() : tmp.substr(end + 2);
}

void SimSession::run_until_idle() {
  ASSERT_FALSE(startup_error) << hs.abort_message.str();
  while (!flags.end_request && sim.termination_signal == 0) {
    // Taken before the pass, so the host gets one more whole pass after the scripts' last step.
    const bool played_out = sim.caller.done() && keys.done();
    waiting_pass(hs, flags);
    if (played_out) return;
  }
}

std::size_t SimSession::mark() {
  // Output still queued in the port is sent first; otherwise it would arrive after the mark and be
  // taken for the answer to the next step.
  if (hs.port != nullptr) port_wait_sent(hs, *hs.port);
  return received().size();
}

std::string SimSession::received_from(std::size_t from) {
  if (hs.port != nullptr) port_wait_sent(hs, *hs.port);
  return from < received().size() ? received().substr(from) : std::string();
}

void SimSession::forget_records() {
  // Emptying the records under a running script would leave its next expect searching from a
  // position in text that is gone.
  ASSERT_TRUE(sim.caller.done() && keys.done()) << "a script still looks at the records";
  sim.line.clear_sent();
  sim.modem.forget_records();
  sim.console.clear();
  sim.caller.forget_seen();
  keys.forget_seen();
}

std::string SimSession::log_masked() const {
  // Matches stamps such as Fri Dec 31 23:59:59 1999, so that a log can be compared whatever the
  // clock said.
  static const std::regex stamp("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  return std::regex_replace(log(), stamp, "<TS>");
}
