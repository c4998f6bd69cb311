#include <optional>
#include <string>

#include "base/dos_text.h"
#include "machine/environment.h"
#include "machine/machine.h"
#include "machine/operator_terminal.h"
#include "screen/box_styles.h"
#include "screen/screen.h"
#include "services/shells.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr std::size_t kSavedPromptChars = 20;

// $SHELL when it names a program, else /bin/sh.
std::string operator_shell() {
  std::optional<std::string> shell = env_get("SHELL");
  if (shell && !shell->empty() && shell->front() == '/') return *shell;
  if (shell && !shell->empty()) {
    if (auto found = find_on_path(*shell)) return *found;
  }
  return "/bin/sh";
}

}  // namespace

void local_dos_shell(HostState& hs) {
  // The prompt as it was, cut and upper-cased as the saved text always was.
  const std::string saved =
      upper_cased(env_get("PROMPT").value_or("").substr(0, kSavedPromptChars));

  const std::int16_t attr = screen_attribute(7, 0);
  screen_open_window(hs, 1, 1, 25, 80, attr, attr, kBoxStyleNoFrame);
  screen_goto(hs, 1, 1);
  console_print(hs, "Type EXIT to return to program . . .");
  env_set("PROMPT", "$P$$");

  if (OperatorTerminal* terminal = hs.machine->operator_terminal) {
    std::string err;
    if (terminal->start({operator_shell()}, &err)) {
      while (terminal->running()) hs.machine->idle();
    }
  }

  // An empty saved text took the variable away, as "PROMPT=" did.
  env_set("PROMPT", saved.empty() ? std::nullopt : std::optional<std::string>(saved));
  screen_close_window(hs);
}
