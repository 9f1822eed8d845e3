// What happens to the terminal around the program: any width, a change of
// size during a countdown or a run, a stop and a continue from outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "countdown_steps.h"
#include "processes.h"
#include "pty_session.h"
#include "screens.h"

namespace {

bool Raw(const struct termios& t) { return (t.c_lflag & (ECHO | ICANON | ISIG)) == 0; }

// The pid a board program wrote as "board pid N".
pid_t BoardPid(const PtySession& s) {
  std::string text = s.screen.Text();
  size_t at = text.find("board pid ");
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + 10));
}

// The count shown on the status line under the cursor, or -1.
int CountShown(const PtySession& s) {
  std::string row = s.screen.Row(s.screen.CursorRow());
  if (!StartsWith(row, kCounting) || row.size() <= kCounting.size()) return -1;
  return std::stoi(row.substr(kCounting.size()));
}

}  // namespace

TEST(Terminal, NarrowTerminalsCountRunTheBoardAndQuit) {
  for (int columns : {60, 79, 30}) {
    SCOPED_TRACE(columns);
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath(), 25, columns);
    StartCounting(s);
    // A tick moves the count on: at 30 columns it lies past the edge.
    std::string first = s.output;
    ASSERT_TRUE(s.WaitUntil([&] { return s.output.size() > first.size(); }, 3));
    RunNow(s);
    EXPECT_NE(std::string::npos, s.screen.Text().find("hello from the board"));
    EXPECT_EQ(std::string::npos, s.screen.Text().find("Illegal function call"));
    EXPECT_EQ(Shown(s, "BBS-name: HELLO   Time delay: 30"), s.screen.Row(10));
    QuitAndCheck(s);
  }
}

TEST(Terminal, NarrowedAndWidenedDuringACountdownShowsTheWholeStatusLineAgain) {
  for (int narrow : {60, 40}) {
    SCOPED_TRACE(narrow);
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
    StartCounting(s);
    s.Resize(25, narrow);
    // At 60 columns the count still shows; at 40 the prompt is cut.
    ASSERT_TRUE(s.WaitUntil([&] {
      return StartsWith(s.screen.Row(11), Shown(s, kCounting)) &&
             (narrow < 52 || CountShown(s) > 0);
    })) << s.screen.Text();
    s.Resize(25, 80);
    ASSERT_TRUE(s.WaitUntil([&] { return CountShown(s) > 0; })) << s.screen.Text();
    EXPECT_EQ(11, s.screen.CursorRow());
    EXPECT_EQ(14, s.screen.Colour(11, 48));
    EXPECT_EQ(12, s.screen.Colour(11, 50));
    int count = CountShown(s);
    ASSERT_TRUE(s.WaitUntil([&] { return CountShown(s) == count - 1; }, 3)) << s.screen.Text();
    QuitAndCheck(s);
  }
}

// libvterm cuts lines rather than rewrapping them, as xterm and st do: the
// status line on the window's last row, narrowed to a width at which it
// would take two or three rows, is drawn again on its own row, and the
// settings line above it stays.
TEST(Terminal, NarrowedOnTheWindowsLastRowTheStatusLineStaysOnItsRow) {
  for (int narrow : {20, 26, 40}) {
    SCOPED_TRACE(narrow);
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "\x1B[25;1H", BoardPath());
    StartCounting(s);
    ASSERT_EQ(24, s.screen.CursorRow()) << s.screen.Text();
    s.Resize(25, narrow);
    ASSERT_TRUE(s.WaitUntil([&] { return s.screen.Row(24) == Shown(s, kCounting); }))
        << s.screen.Text();
    // An old row, cut by the terminal at its edge.
    EXPECT_EQ(Trimmed(std::string("BBS-name: HELLO   Time delay: 30").substr(0, narrow)),
              s.screen.Row(23));
    EXPECT_EQ("", s.screen.Row(25));
    QuitAndCheck(s);
  }
}

TEST(Terminal, MadeLowerDuringACountdownOrARunLeavesNoStatusLineOnTheBottomRow) {
  for (bool duringRun : {false, true}) {
    SCOPED_TRACE(duringRun ? "during a run" : "during a countdown");
    // Started on the bottom row, so that the status line stands on row 24.
    PtySession s(TAVIKO_BINARY, {"trapint/30"}, "\x1B[25;1H", BoardPath());
    StartCounting(s);
    ASSERT_EQ(24, s.screen.CursorRow());
    if (duringRun) {
      s.Type(" ");
      ASSERT_TRUE(s.WaitForText("waiting for Ctrl-C"));
      s.Resize(20, 80);
      s.WaitUntil([] { return false; }, 0.2);
      s.Type("\x03");
      ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
    } else {
      s.Resize(20, 80);
    }
    // The status line stands on the window's last row, row 19.
    ASSERT_TRUE(s.WaitUntil([&] { return s.screen.CursorRow() == 19 && CountShown(s) > 0; }))
        << s.screen.Text();
    EXPECT_FALSE(StartsWith(s.screen.Row(20), "['Q'")) << s.screen.Text();
    int count = CountShown(s);
    EXPECT_GE(count, duringRun ? 29 : 27);
    ASSERT_TRUE(s.WaitUntil([&] { return CountShown(s) == count - 1; }, 3)) << s.screen.Text();
    EXPECT_EQ(19, s.screen.CursorRow());
    EXPECT_FALSE(StartsWith(s.screen.Row(20), "['Q'")) << s.screen.Text();
    QuitAndCheck(s);
  }
}

TEST(Terminal, StoppedFromOutsideHandsTheTerminalBackAndTakesItAgainOnContinue) {
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
  StartCounting(s);
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(s.WaitForStop()) << s.screen.Text();
  s.WaitUntil([] { return false; }, 0.1);
  ExpectTerminalAsFound(s);  // its line feed moves the rows up by one
  kill(s.pid, SIGCONT);
  ASSERT_TRUE(s.WaitUntil([&] { return CountShown(s) > 0 && !s.screen.cursorVisible; }))
      << s.screen.Text();
  EXPECT_TRUE(Raw(s.Settings()));
  int count = CountShown(s);
  ASSERT_TRUE(s.WaitUntil([&] { return CountShown(s) == count - 1; }, 3)) << s.screen.Text();
  s.Type("\x1A");  // Ctrl-Z typed is a key that changes nothing
  s.WaitUntil([] { return false; }, 0.3);
  EXPECT_FALSE(s.WaitForStop(0.1));
  QuitAndCheck(s);
}

TEST(Terminal, StopAndContinueDuringARunArePassedOnToTheBoard) {
  PtySession s(TAVIKO_BINARY, {"trapint/30"}, "", BoardPath());
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("waiting for Ctrl-C"));
  char state = 0;
  int group = 0;
  ASSERT_TRUE(ProcessStat(std::to_string(BoardPid(s)), &state, &group));
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(s.WaitForStop());
  ASSERT_TRUE(s.WaitUntil([&] { return CountInGroup(group, "T") > 0; }, 3));
  kill(s.pid, SIGCONT);
  ASSERT_TRUE(s.WaitUntil([&] { return CountInGroup(group, "T") == 0; }, 3));
  s.WaitUntil([] { return false; }, 0.3);
  EXPECT_EQ(0, CountInGroup(group, "T"));  // not stopped again
  s.Type("\x03");
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
  EXPECT_NE(std::string::npos, s.screen.Text().find("board got INT"));
  WaitForNextCountdown(s);
  QuitAndCheck(s);
}

TEST(Terminal, ARunReportStandsWhereABoardInOriginModeLeftTheCursor) {
  // The board ends with a scroll region of rows 5 to 10, origin mode on and
  // its cursor on row 3 of the region, row 7 of the screen, after an X; the
  // terminal answers the cursor question as xterm does in origin mode.
  PtySession s(TAVIKO_BINARY, {"origin/30"}, "", BoardPath());
  s.screen.originAnswers = TerminalScreen::FromRegionTop;
  StartCounting(s);
  RunNow(s);
  EXPECT_EQ("line 6", s.screen.Row(6)) << s.screen.Text();
  EXPECT_EQ("XRun # 1 complete..", s.screen.Row(7)) << s.screen.Text();
  EXPECT_EQ("BBS-name: ORIGIN   Time delay: 30", s.screen.Row(9)) << s.screen.Text();
  QuitAndCheck(s);
}

TEST(Terminal, ARunReportIsNotDrawnOverTheBoardsRowsWhereOriginModeAnswersRowOne) {
  // The same board in a terminal that answers row 1 to every cursor question
  // while origin mode is on, as kitty 0.26 does: the report goes to the
  // bottom row rather than over the board's first rows, which stay.
  PtySession s(TAVIKO_BINARY, {"origin/30"}, "", BoardPath());
  s.screen.originAnswers = TerminalScreen::RowOne;
  StartCounting(s);
  RunNow(s);
  ASSERT_TRUE(s.WaitForText("BBS-name: ORIGIN")) << s.screen.Text();
  std::string text = s.screen.Text();
  EXPECT_NE(std::string::npos, text.find("line 6\nXine 7\nline 8\n")) << text;
  EXPECT_NE(std::string::npos, text.find("line 12\n")) << text;
  EXPECT_EQ("Run # 1 complete..", s.screen.Row(s.screen.rows - 4)) << text;
  EXPECT_EQ("BBS-name: ORIGIN   Time delay: 30", s.screen.Row(s.screen.rows - 2)) << text;
  QuitAndCheck(s);
}

TEST(Terminal, AnEndBySignalDuringABoardInOriginModeLeavesTheCursorWhereTheTerminalSaysIt) {
  // The board is in origin mode with its cursor on row 7, column 2, when the
  // program is ended. Where the terminal's answers can be taken the cursor
  // is put back there; where they name row 1 whatever the row (kitty), on
  // the bottom row.
  struct Case {
    TerminalScreen::OriginAnswers answers;
    int row, column;  // 0: the bottom row
  };
  for (Case c : {Case{TerminalScreen::FromRegionTop, 7, 2}, Case{TerminalScreen::RowOne, 0, 1}}) {
    SCOPED_TRACE(c.answers);
    PtySession s(TAVIKO_BINARY, {"origwait/30"}, "", BoardPath());
    s.screen.originAnswers = c.answers;
    StartCounting(s);
    s.Type(" ");
    ASSERT_TRUE(s.WaitUntil([&] { return s.screen.Row(7) == "Xine 7"; })) << s.screen.Text();
    kill(s.pid, SIGTERM);
    int status = s.WaitForExit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(c.row == 0 ? s.screen.rows : c.row, s.screen.CursorRow()) << s.screen.Text();
    EXPECT_EQ(c.column, s.screen.CursorColumn());
    EXPECT_EQ("line 12", s.screen.Row(12));
  }
}

TEST(Terminal, StopsAndContinuesFromOutsideDuringForcedRunsLoseNoLineOfTheLog) {
  // A screen of 600 rows holds the whole log. Eighty forced runs back to
  // back, typed ten at a time, and meanwhile a stop and a continue sent from
  // outside about a thousand times a second.
  const int kRuns = 80;
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath(), 600, 80);
  StartCounting(s);
  std::atomic<bool> storming{true};
  pid_t pid = s.pid;
  std::thread storm([&] {
    while (storming) {
      kill(pid, SIGTSTP);
      usleep(200);
      kill(pid, SIGCONT);
      usleep(800);
    }
  });
  for (int run = 0; run < kRuns; run += 10) {
    s.Type(std::string(10, ' '));
    s.WaitUntil([] { return false; }, 0.2);
  }
  bool ran = s.WaitForText("Run # " + std::to_string(kRuns) + " complete..", 60);
  storming = false;
  storm.join();
  // A continue that comes in the kernel's gap between the program's last look
  // and its stop is lost (see Surroundings.AStopAnsweredByAContinueAtOnce):
  // one found stopped once the storm is over is continued.
  for (int i = 0; i < 10; ++i) {
    s.WaitUntil([] { return false; }, 0.1);
    if (StateOf(pid) == 'T') kill(pid, SIGCONT);
  }
  ASSERT_TRUE(ran) << s.screen.Text();
  WaitForNextCountdown(s);
  // Every run's lines, in order: the board's line, the report, a blank line
  // and the settings line of the next countdown.
  std::string text = s.screen.Text();
  size_t at = 0;
  for (int run = 1; run <= kRuns; ++run) {
    std::string lines = "Running 'HELLO'...\nhello from the board\nRun # " + std::to_string(run) +
                        " complete..\n\nBBS-name: HELLO   Time delay: 30\n";
    size_t found = text.find(lines, at);
    ASSERT_NE(std::string::npos, found) << "run " << run << "\n" << text;
    at = found + lines.size();
  }
  QuitAndCheck(s);
}
