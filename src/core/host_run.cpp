#include "core/host_run.h"

#include "core/check_summary.h"
#include "core/waiting_loop.h"
#include "state/abort_message.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

// --check: start-up's reading, nothing changed on disk, and the summary of
// a good file; a faulty one gets the abort report at shut-down.
void check_only(HostState& hs, const HostRunOptions& options, StartupOutcome* out) {
  StartupCheck check;
  if (!startup(hs, out, &check)) return;
  const std::string line = options.describe_line ? options.describe_line(hs.com_port) : std::string();
  console_print(hs, check_summary(hs, check, line));
}

}  // namespace

bool host_start(HostState& hs, const HostRunOptions& options, StartupOutcome* out) {
  if (options.check) {
    check_only(hs, options, out);
    return false;
  }
  if (!startup(hs, out)) return false;
  std::string err;
  if (!options.open_line || !options.open_line(hs.com_port, &err)) {
    // Reported like any start-up failure, cut to the abort message's field.
    set_abort_message(hs, "Cannot open the line: " + err);
    out->error = true;
    return false;
  }
  return startup_line(hs, out);
}

int host_run(HostState& hs, const HostRunOptions& options) {
  StartupOutcome outcome;
  if (host_start(hs, options, &outcome)) {
    WaitingLoopFlags flags;
    flags.end_request = outcome.end_requested;
    waiting_loop(hs, flags);
    outcome.error = outcome.error || flags.startup_error;
  }
  shutdown(hs, outcome);
  return outcome.error ? 1 : 0;
}
