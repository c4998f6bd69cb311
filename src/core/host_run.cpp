#include "core/host_run.h"

#include "core/check_problems.h"
#include "core/check_summary.h"
#include "core/startup_line.h"
#include "core/waiting_loop.h"
#include "state/abort_message.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

// --check: start-up's reading, nothing changed on disk, and the summary of
// a good file; a faulty one gets the lines its message is about, and the
// abort report at shut-down.
void check_only(HostState& hs, const HostRunOptions& options, StartupOutcome* out) {
  StartupCheck check;
  if (!startup(hs, out, &check)) {
    console_print(hs, check_problems(hs, check.config) + check_warnings(hs, check, false));
    return;
  }
  // The directories start-up enters once the line is ready.
  if (!startup_enter_upload_dir(hs, &out->error)) {
    console_print(hs, check_directory_problem(hs, {check.config.line_of("UPLOAD_DIR:"), "UPLOAD_DIR:"},
                                              hs.settings.upload_dir.view()) +
                          check_warnings(hs, check, true));
    return;
  }
  if (!startup_enter_start_dir(hs, &out->error)) {
    console_print(
        hs, check_directory_problem(hs, {check.config.line_of("START:"), "START:"}, hs.settings.startup_dir.view()) +
                check_warnings(hs, check, true));
    return;
  }
  const std::string line = options.describe_line ? options.describe_line(hs.settings.com_port) : std::string();
  console_print(hs, check_summary(hs, check, line) + check_warnings(hs, check, true));
}

}  // namespace

bool host_start(HostState& hs, const HostRunOptions& options, StartupOutcome* out) {
  if (options.check) {
    check_only(hs, options, out);
    return false;
  }
  if (!startup(hs, out)) return false;
  std::string err;
  if (!options.open_line || !options.open_line(hs.settings.com_port, &err)) {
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
