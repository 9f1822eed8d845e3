// The real program started in a pseudo-terminal with no command tail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_session.h"
#include "screens.h"

extern char** environ;

namespace {

// The 9 banner lines and 13 help lines make 22 rows, and the cursor rows expected below rest on
// that sum.
std::vector<ScreenLine> BannerAndHelp() {
  std::vector<ScreenLine> lines = BannerLines(true);
  for (const ScreenLine& l : HelpLines()) lines.push_back(l);
  return lines;
}

}  // namespace

TEST(StartUp, NoArgumentsShowsBannerAndHelpAndLeavesTheTerminalAsFound) {
  PtySession s(TAVIKO_BINARY, {});
  int status = s.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ExpectLines(s, 1, BannerAndHelp());
  // 22 lines from row 1 on leave the cursor at the start of row 23.
  EXPECT_EQ(23, s.screen.CursorRow());
  EXPECT_EQ(1, s.screen.CursorColumn());
  EXPECT_EQ(0, s.screen.bells);
  // This check comes last because it feeds a line feed that scrolls the screen, after which the
  // rows no longer match.
  ExpectTerminalAsFound(s);
}

TEST(StartUp, StartedOnTheBottomRowTheBottomRowKeepsWhatItShowed) {
  // The H ends each escape sequence, so row 1 reads "old top". The last sequence puts the cursor
  // back at column 1 of row 25, under the prompt's text.
  PtySession s(TAVIKO_BINARY, {}, "\x1B[1;1Hold top\x1B[25;1H$ taviko\x1B[25;1H");
  ASSERT_EQ(0, s.WaitForExit());
  EXPECT_EQ("$ taviko", s.screen.Row(25));
  // With 22 lines the first stands on row 24 - 22 = 2 and the last on row 23, which leaves the
  // cursor on row 24.
  std::vector<ScreenLine> lines = BannerAndHelp();
  // The window scrolled once first, and then once for each line.
  ExpectLines(s, 24 - static_cast<int>(lines.size()), lines);
  EXPECT_EQ(24, s.screen.CursorRow());
  EXPECT_TRUE(s.screen.cursorVisible);
}

TEST(StartUp, BlankTailIsLikeNoTail) {
  PtySession s(TAVIKO_BINARY, {"   ", ""});
  ASSERT_EQ(0, s.WaitForExit());
  ExpectLines(s, 1, BannerAndHelp());
}

TEST(StartUp, RedirectedOutputIsTheSameTextAsBytes) {
  int out[2];
  ASSERT_EQ(0, pipe(out));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = TAVIKO_BINARY;
  char* argv[] = {program, nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  // Destroyed before the assertion, which would leave the test early if the spawn failed.
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(0, spawned);
  // While the parent holds this write end, read never reports the end of the data and the loop
  // below would not finish.
  close(out[1]);
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  // The pipe is emptied before waitpid, since a child blocked on a full pipe would never exit.
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(0, status);
  std::string expected;
  // Here the texts count byte for byte, including the blank that ends the "(where" line, which the
  // screen comparison trims.
  for (const ScreenLine& l : BannerAndHelp()) expected += l.text + "\r\n";
  EXPECT_EQ(expected, bytes);
  EXPECT_EQ(std::string::npos, bytes.find('\x1B'));
}
