/*
 * Writes a text full of control characters to a temporary file and checks that CR, BEL and
 * backspace are dropped while line feeds and tabs stay.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "real/tty/stream_console.h"

TEST(StreamConsole, WritesPlainLines) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  StreamConsole c(f);
  c.put_text("Corvalen Execution Aborted!\r\n\a\tab\b \bc\n");
  std::rewind(f);
  char buf[128] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "Corvalen Execution Aborted!\n\tab c\n");
}
