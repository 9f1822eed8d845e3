// RunCommand on a real pseudo-terminal with real board programs through the
// real shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "pty_session.h"
#include "screens.h"

namespace {

// The boards' directory comes first, so a board's name is found there before a system command of
// the same name.
std::vector<std::string> BoardPath() { return {"PATH=" + BoardDirectory() + ":/usr/bin:/bin"}; }

}  // namespace

TEST(RunCommand, BoardRunsInTheOperatorsModeAndSeesItsCommandLine) {
  PtySession s(TAVIKO_DRIVER, {"SHOWMODE one 'two three'"}, "", BoardPath());
  ASSERT_EQ(0, s.WaitForExit());
  std::string text = s.screen.Text();
  EXPECT_EQ("driver start", s.screen.Row(1));
  EXPECT_NE(std::string::npos, text.find("mode: icanon echo isig")) << text;
  // The quoted pair must arrive as one argument: the line goes through the shell's quoting, not a
  // plain split at blanks.
  EXPECT_NE(std::string::npos, text.find("args: [one] [two three]")) << text;
  EXPECT_NE(std::string::npos, text.find("foreground: yes")) << text;
  EXPECT_NE(std::string::npos, text.find("driver back")) << text;
  ExpectSameSettings(s);
  EXPECT_TRUE(s.screen.cursorVisible);
}

// However late the program gets its next turn after it has made the board's
// process, the board finds the operator's mode in full, the signal keys too,
// from its first instruction.
TEST(RunCommand, TheBoardFindsTheOperatorsModeWhenTheProgramIsSlowToGoOn) {
  std::vector<std::string> env = BoardPath();
  env.push_back(std::string("LD_PRELOAD=") + TAVIKO_PRELOAD);
  env.push_back("TAVIKO_SLOW_START_MS=300");
  PtySession s(TAVIKO_DRIVER, {"SHOWMODE"}, "", env);
  ASSERT_EQ(0, s.WaitForExit());
  std::string text = s.screen.Text();
  // A mode set only by the program's next turn would come too late here, and the board would print
  // another one.
  EXPECT_NE(std::string::npos, text.find("mode: icanon echo isig")) << text;
  EXPECT_NE(std::string::npos, text.find("driver back")) << text;
  ExpectSameSettings(s);
}

TEST(RunCommand, MissingBoardReturnsAfterTheShellsComplaint) {
  PtySession s(TAVIKO_DRIVER, {"NOSUCHBOARD"}, "", BoardPath());
  ASSERT_EQ(0, s.WaitForExit());
  EXPECT_EQ("driver start", s.screen.Row(1));
  // Only the name is looked for, as shells word this complaint differently; "driver back" on row 3
  // then shows that it took one row.
  EXPECT_NE(std::string::npos, s.screen.Row(2).find("NOSUCHBOARD")) << s.screen.Text();
  EXPECT_EQ("driver back", s.screen.Row(3));
}

TEST(RunCommand, MissingInterpreterIsError5WithItsReport) {
  PtySession s(TAVIKO_DRIVER, {"SHOWMODE"}, "", {"COMSPEC=/no/such/shell"});
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
  std::string text = s.screen.Text();
  // The match stops before the address itself, which can change with the build.
  EXPECT_NE(std::string::npos,
            text.find("driver start\n\nIllegal function call in module TAVIKO   at address "))
      << text;
  // Unlike a missing board, a missing interpreter ends the program inside RunCommand, so the
  // driver's second line is never written.
  EXPECT_EQ(std::string::npos, text.find("driver back"));
  usleep(1000 * 1000);  // keys typed during the pause would be thrown away
  TypeTheKeyAndExpectStatus1(s);
}

TEST(RunCommand, SigtermDuringARunReachesTheBoardAndRestoresTheTerminal) {
  std::string mark = "/tmp/taviko-term-" + std::to_string(getpid());
  // A file left by an earlier process with the same pid could otherwise pass for this run's mark.
  unlink(mark.c_str());
  PtySession s(TAVIKO_DRIVER, {"WAITTERM " + mark}, "", BoardPath());
  ASSERT_TRUE(s.WaitForText("waiting"));
  // The signal goes to the driver's process alone, so the board's mark shows that it was passed
  // on.
  kill(s.pid, SIGTERM);
  int status = s.WaitForExit();
  // WTERMSIG means something only for a death by signal; an exit with status 143 would fail here.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(SIGTERM, WTERMSIG(status));
  std::ifstream in(mark);
  std::stringstream got;
  got << in.rdbuf();
  // The driver has ended by now, so the board must have written its mark before that; a missing
  // file reads as empty and fails.
  EXPECT_EQ("board got TERM\n", got.str());
  unlink(mark.c_str());
  ExpectSameSettings(s);
  EXPECT_TRUE(s.screen.cursorVisible);
  EXPECT_TRUE(s.screen.PenIsDefault());
}
