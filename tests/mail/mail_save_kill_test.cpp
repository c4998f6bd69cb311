// A host killed in the middle of saving a message, at every point where a
// crash could leave the disk in a different state: afterwards the mail file
// holds every message saved before, read back whole, and the new message
// either whole or not at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mail/mail.h"
#include "mail/mail_editor.h"
#include "mail/mail_fixture.h"
#include "sim/kill_points.h"

namespace {

using testing::HasSubstr;

TEST(MailSaveKillRealTime, EveryEarlierMessageStillReads) {
  MailHost m;
  if (run_killed_at(1 << 30, [] {}) == KillRun::kNoTrace) GTEST_SKIP() << "ptrace is not allowed here";
  const std::string earlier = mail_message("Bob Jones", {"first of all"}) + mail_message("Ann Sysop", {"second"});
  for (const std::string& before : {earlier, std::string()}) {
    SCOPED_TRACE(before.empty() ? "a new file" : "after two messages");
    int kills = 0;
    for (int stop = 0;; ++stop) {
      std::filesystem::remove(m.host.root / "PUBLIC.CV");
      if (!before.empty()) m.host.write_file("PUBLIC.CV", before);
      for (auto& l : m.host.hs.lines) l.clear();
      (void)m.host.hs.lines[0].assign("the new one");
      const KillRun run = run_killed_at(stop, [&] {
        mail_save(m.host.hs, {MailKind::kPublic, -1}, 0);
      });
      ASSERT_NE(run, KillRun::kNoTrace);
      // The next start of the host reads what the disk holds.
      const std::string file = m.host.read_file("PUBLIC.CV");
      ASSERT_EQ(file.substr(0, before.size()), before) << "killed at " << stop;
      ASSERT_TRUE(file == before || file.ends_with("\r\nthe new one\r\n.\r\n")) << "killed at " << stop << ":\n" << file;
      if (!file.empty()) {
        // Asked between messages: once after each but the last.
        const int messages = (before.empty() ? 0 : 2) + (file != before ? 1 : 0);
        for (int i = 1; i < messages; ++i) m.caller().expect("Continue?").type("\r");
        std::string got = m.run("R U", mail_read);
        if (!before.empty()) {
          EXPECT_THAT(got, HasSubstr("first of all\r\n")) << stop;
          EXPECT_THAT(got, HasSubstr("second\r\n")) << stop;
        }
        if (file != before) {
          EXPECT_THAT(got, HasSubstr("the new one\r\n")) << stop;
        }
        EXPECT_TRUE(m.caller().done()) << stop;
      }
      if (run == KillRun::kFinished) {
        EXPECT_EQ(file.size() > before.size(), true) << "a save that ran to its end left the message";
        break;
      }
      ++kills;
    }
    EXPECT_GE(kills, 3) << "the kills met the open, the write and the sync";
  }
}

}  // namespace
