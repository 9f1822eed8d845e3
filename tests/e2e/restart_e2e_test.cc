// The whole job in a pseudo-terminal: countdowns, keys, real board programs
// through the real shell, and the way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "countdown_steps.h"
#include "pty_session.h"
#include "screens.h"

TEST(RestartLoop, BoardThatPrintsALine) {
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
  StartCounting(s);
  RunNow(s);
  ExpectLines(s, 1, BannerLines(true));
  EXPECT_EQ("BBS-name: HELLO   Time delay: 30", s.screen.Row(10));
  // The row keeps the number at which the run began. With a delay of 30 that is 29 or a little
  // less, so only its first digit is fixed.
  EXPECT_TRUE(StartsWith(s.screen.Row(11), kCounting + " 2")) << s.screen.Row(11);
  EXPECT_EQ("Running 'HELLO'...", s.screen.Row(12));
  EXPECT_EQ("hello from the board", s.screen.Row(13));
  EXPECT_EQ("Run # 1 complete..", s.screen.Row(14));
  EXPECT_EQ("", s.screen.Row(15));
  EXPECT_EQ("BBS-name: HELLO   Time delay: 30", s.screen.Row(16));
  // This count is still running while it is read, so its number is left out of the comparison.
  EXPECT_TRUE(StartsWith(s.screen.Row(17), kCounting + " ")) << s.screen.Row(17);
  EXPECT_EQ(10, s.screen.Colour(10, 1));
  EXPECT_EQ(14, s.screen.Colour(11, 1));
  // The counting row holds two colours, so it is looked at in column 50 as well as in column 1.
  EXPECT_EQ(12, s.screen.Colour(11, 50));
  EXPECT_EQ(11, s.screen.Colour(12, 1));
  EXPECT_EQ(7, s.screen.Colour(13, 1));  // the board's own colours
  EXPECT_EQ(9, s.screen.Colour(14, 1));
  EXPECT_EQ(10, s.screen.Colour(16, 1));
  EXPECT_FALSE(s.screen.cursorVisible);
  QuitAndCheck(s);
  // Row 18, moved up by the line feed with which the check scrolled the screen.
  EXPECT_EQ("BBS run done....", s.screen.Row(17));
  EXPECT_EQ(7, s.screen.Colour(17, 1));
}

TEST(RestartLoop, ReportAfterABoardThatLeftTheCursorAtColumn75) {
  PtySession s(TAVIKO_BINARY, {"col75/30"}, "", BoardPath());
  StartCounting(s);
  // The report breaks across two rows here, and a search for its whole text on one row would fail.
  // The part after the break is what can be found.
  RunNow(s, "1 complete..");
  // "board" and 69 blanks fill columns 1 to 74, so "Run #" takes 75 to 79. The text breaks there
  // and not after column 80, which is why the next row begins with the blank before the 1.
  EXPECT_EQ("board" + std::string(69, ' ') + "Run #", s.screen.Row(13));
  EXPECT_EQ(" 1 complete..", s.screen.Row(14));
  QuitAndCheck(s);
}

TEST(RestartLoop, BoardThatEndsOnTheBottomRow) {
  PtySession s(TAVIKO_BINARY, {"bottom/30"}, "", BoardPath());
  StartCounting(s);
  RunNow(s);
  // The bottom row of the 25 stays as the board left it while the loop's own lines scroll above
  // it: the report on 21, a blank row, the name on 23 and the count on 24.
  EXPECT_EQ("bottom line", s.screen.Row(25));
  EXPECT_EQ("Run # 1 complete..", s.screen.Row(21));
  EXPECT_TRUE(StartsWith(s.screen.Row(24), kCounting)) << s.screen.Text();
  QuitAndCheck(s);
  EXPECT_EQ("bottom line", s.screen.Row(24));  // the test's own line feed scrolled it
}

TEST(RestartLoop, BoardThatDoesNotExist) {
  PtySession s(TAVIKO_BINARY, {"nosuch/30"}, "", BoardPath());
  StartCounting(s);
  RunNow(s);
  // The message about the missing board takes the row where a board's output would start. The
  // failed start still counts as run 1 and the loop goes on.
  EXPECT_NE(std::string::npos, s.screen.Row(13).find("NOSUCH")) << s.screen.Text();
  EXPECT_EQ("Run # 1 complete..", s.screen.Row(14));
  QuitAndCheck(s);
}

TEST(RestartLoop, BoardInRawModeReadsAKeyAndTheLoopGetsItsKeysBack) {
  PtySession s(TAVIKO_BINARY, {"rawmode/30"}, "", BoardPath());
  StartCounting(s);
  s.Type(" ");
  // The prompt has to be there before the k is typed, so that the board reads the key and not the
  // countdown.
  ASSERT_TRUE(s.WaitForText("raw: press a key"));
  s.Type("k");
  ASSERT_TRUE(s.WaitForText("Run # 1 complete.."));
  EXPECT_NE(std::string::npos, s.screen.Text().find("raw key: k\n"));
  QuitAndCheck(s);  // Q and Y without Enter: raw mode is back
}

TEST(RestartLoop, BoardReadsALineTypedToIt) {
  PtySession s(TAVIKO_BINARY, {"readline/30"}, "", BoardPath());
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("your name:"));
  s.Type("sysop\r");
  ASSERT_TRUE(s.WaitForText("Run # 1 complete.."));
  std::string text = s.screen.Text();
  // The typed name stands on the prompt's row and the carriage return ended the line, so the board
  // had a terminal that echoes and reads by lines, not the loop's raw mode.
  EXPECT_NE(std::string::npos, text.find("your name: sysop\nboard read: sysop\n")) << text;
  QuitAndCheck(s);
}

TEST(RestartLoop, CtrlCDuringARunReachesTheBoardNotTheLoop) {
  PtySession s(TAVIKO_BINARY, {"trapint/30"}, "", BoardPath());
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("waiting for Ctrl-C"));
  // Byte 3 becomes SIGINT only while the terminal has signal keys on, and it then goes to the
  // foreground process group. The next countdown shows that the loop outlived it.
  s.Type("\x03");
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
  EXPECT_NE(std::string::npos, s.screen.Text().find("board got INT"));
  WaitForNextCountdown(s);
  QuitAndCheck(s);
}

TEST(RestartLoop, FunctionKeysAltQAndCtrlCChangeNothing) {
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
  StartCounting(s);
  // The first two sequences end in Q and q, so a reader that dropped the escape prefix would take
  // them for the key that quits.
  s.Type("\x1BOQ");  // F2
  s.Type("\x1Bq");   // Alt+Q
  s.Type("\x03");    // Ctrl-C
  s.Type("\x1B[A");  // up
  // A condition that never holds makes WaitUntil read for the full half second. A plain sleep
  // would leave the screen without what the program wrote meanwhile.
  s.WaitUntil([] { return false; }, 0.5);
  EXPECT_TRUE(StartsWith(s.screen.Row(11), kCounting)) << s.screen.Text();
  EXPECT_EQ(std::string::npos, s.screen.Text().find("Quit to DOS"));
  EXPECT_EQ(std::string::npos, s.screen.Text().find("Running"));
  EXPECT_FALSE(s.exited);
  s.Type("Q");
  ASSERT_TRUE(s.WaitForText(kAsking));
  s.Type("N");
  // After N the count is back on the row it had before the question, not on a new one.
  ASSERT_TRUE(s.WaitUntil([&] { return StartsWith(s.screen.Row(11), kCounting); }));
  QuitAndCheck(s);
}

TEST(RestartLoop, CountdownRunsTheBoardAndAHangUpEndsTheProgram) {
  PtySession s(TAVIKO_BINARY, {"hello/1"}, "", BoardPath());
  // No key is typed: two runs within 5 seconds can only come from the delay of 1 second running
  // out.
  ASSERT_TRUE(s.WaitForText("Run # 2 complete..", 5)) << s.screen.Text();
  close(s.master);
  // With -1, poll passes over the descriptor and WaitForExit only watches for the program's end.
  // The destructor also cannot close a number that has been given out again.
  s.master = -1;
  // The program must end rather than spin on a dead terminal: as the
  // hang-up's SIGHUP ends it, with no exit handlers run.
  int status = s.WaitForExit(3);
  // A status of -1 means that the 3 seconds passed with the program still running.
  ASSERT_NE(-1, status);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}

TEST(Parser, BadNameAndTimeWarnInLightRedAboveTheBannerEachAfterABell) {
  PtySession s(TAVIKO_BINARY, {"abcdefghij/2000"}, "", BoardPath());
  StartCounting(s);
  EXPECT_EQ("Invalid file name, name set to 'BBS'.", s.screen.Row(1));
  EXPECT_EQ("Invalid time (range: 1-1000), time set to 10 seconds.", s.screen.Row(2));
  EXPECT_EQ(12, s.screen.Colour(1, 1));
  EXPECT_EQ(12, s.screen.Colour(2, 1));
  EXPECT_EQ(2, s.screen.bells);
  // The screen keeps only a count of bells, so their order is read from the raw output. A missing
  // bell gives npos, the largest position, and the comparison below fails.
  size_t bell1 = s.output.find('\a');
  size_t name = s.output.find("Invalid file name");
  size_t bell2 = s.output.find('\a', bell1 + 1);
  size_t time = s.output.find("Invalid time");
  EXPECT_TRUE(bell1 < name && name < bell2 && bell2 < time);
  ExpectLines(s, 3, BannerLines(true));
  // The two warnings push everything down by two rows: the name line is on 12 instead of 10.
  EXPECT_EQ("BBS-name: BBS   Time delay: 10", s.screen.Row(12));
  QuitAndCheck(s);
}

TEST(Parser, MonochromeSelectsNoColourAtAll) {
  // The terminal is already set to magenta when the program starts, so text written without
  // resetting the colour would show it.
  PtySession s(TAVIKO_BINARY, {"abcdefghij-m/2000"}, "\x1B[35m", BoardPath());
  StartCounting(s);
  EXPECT_EQ("Invalid file name, name set to 'BBS'.", s.screen.Row(1));
  EXPECT_EQ(2, s.screen.bells);
  ExpectLines(s, 3, BannerLines(false));
  QuitAndCheck(s);
  // Checked after the quit so that the closing lines are covered too.
  EXPECT_FALSE(s.screen.AnyColour()) << s.screen.Text();
}

TEST(RestartLoop, SigtermDuringACountdownRestoresTheTerminal) {
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
  StartCounting(s);
  kill(s.pid, SIGTERM);
  int status = s.WaitForExit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // The program puts the terminal back and still dies of the signal, so its parent sees SIGTERM
  // and not an ordinary exit.
  EXPECT_EQ(SIGTERM, WTERMSIG(status));
  ExpectTerminalAsFound(s);
}

TEST(RestartLoop, ResizedTerminalKeepsItsBottomRowAndTheCountGoesOn) {
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
  StartCounting(s);
  // The terminal grows to 30 rows, as a terminal window would, and says so.
  s.screen.Resize(30, 100);
  // The literal is split because a hex escape takes in every hex digit after it: "\x1B7" would be
  // one character. ESC 7 and ESC 8 save and restore the cursor, so the program's position is
  // unchanged.
  s.screen.Feed(
      "\x1B"
      "7\x1B[30;1Hnew bottom\x1B"
      "8");
  // The new bottom text is in place before this call changes the size of the pseudo-terminal,
  // which is what signals the program.
  s.Resize(30, 100);
  // The count goes on after the change.
  std::string before = s.screen.Row(11);
  ASSERT_TRUE(s.WaitUntil([&] { return s.screen.Row(11) != before; }, 3)) << s.screen.Text();
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
  WaitForNextCountdown(s);
  EXPECT_EQ("new bottom", s.screen.Row(30)) << s.screen.Text();
  QuitAndCheck(s);
}

TEST(RestartLoop, BoardStoppedWithCtrlZIsContinuedAtOnce) {
  PtySession s(TAVIKO_BINARY, {"trapint/30"}, "", BoardPath());
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("waiting for Ctrl-C"));
  s.Type("\x1A");  // Ctrl-Z stops the board's group
  s.WaitUntil([] { return false; }, 0.3);
  s.Type("\x03");  // it was continued, so Ctrl-C reaches it
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
  // A stopped process cannot run its handler for SIGINT until it is continued, so this line proves
  // that the loop resumed the board.
  EXPECT_NE(std::string::npos, s.screen.Text().find("board got INT"));
  QuitAndCheck(s);
}

TEST(RestartLoop, KeysFromAPipeOneByteEachUntilTheirEnd) {
  // A space from the pipe runs the board at once; the end of the pipe ends
  // the program at the next countdown's first pass.
  PtySession s("/bin/sh", {"-c", std::string("printf ' ' | exec ") + TAVIKO_BINARY + " hello/30"},
               "", BoardPath());
  // The session's process is the shell, whose status is that of the last command in the pipe, here
  // the program.
  ASSERT_EQ(0, s.WaitForExit());
  std::string text = s.screen.Text();
  EXPECT_NE(std::string::npos,
            text.find("Running 'HELLO'...\nhello from the board\nRun # 1 complete..\n"))
      << text;
  EXPECT_TRUE(StartsWith(s.screen.Row(24), kCounting)) << text;
  ExpectSameSettings(s);
  // The cursor is hidden during a countdown, and the end of the keys came in one, so the program
  // had to show it again.
  EXPECT_TRUE(s.screen.cursorVisible);
}
