// The stream the program writes to a terminal whose size does not change:
// each line once, left to right, and nothing that is not the program's
// erased, so that a log of the raw bytes reads as the log; and no key read
// beyond the one that ends the program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "countdown_steps.h"
#include "pty_session.h"
#include "shell_command.h"

namespace {

// The command of the README's log recipe, the part that tmux's pipe-pane
// runs, writing its log to `log` rather than to the sysop's home.
std::string LogRecipe(const std::string& log) {
  std::ifstream in(std::string(TAVIKO_SOURCE_DIR) + "/README.md");
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("pipe-pane -o -t board '");
    if (at == std::string::npos) continue;
    std::string command = line.substr(at + 23);
    command = command.substr(0, command.rfind('\''));
    size_t to = command.rfind(">>");
    return to == std::string::npos ? "" : command.substr(0, to) + ">" + log;
  }
  return "";
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The raw bytes of forced runs, put through the README's recipe, give one
// clean line for each line of the log, with its time stamp, in order.
TEST(Stream, TheLogRecipeGivesTheLinesOfForcedRunsCleanFromTheRawBytes) {
  std::string folder = testing::TempDir() + "taviko-log-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder.data()));
  std::string recipe = LogRecipe(folder + "/runs.log");
  ASSERT_FALSE(recipe.empty()) << "no log recipe in the README";
  {
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
    StartCounting(s);
    RunNow(s);
    RunNow(s, "Run # 2 complete..");
    QuitAndCheck(s);
    std::ofstream(folder + "/raw") << s.output;
  }
  int status = -1;
  ShellOutput("sh -c '" + recipe + "' <" + folder + "/raw", &status);
  ASSERT_EQ(0, status) << recipe;
  std::vector<std::string> text;
  for (const std::string& line : LinesOf(folder + "/runs.log")) {
    // 2026-12-31T21:56:18+00:00, then a blank, then the line.
    size_t blank = line.find(' ');
    ASSERT_EQ(25u, blank) << line;
    text.push_back(line.substr(blank + 1));
  }
  system(("rm -rf " + folder).c_str());
  std::string log;
  for (const std::string& line : text) log += line + "\n";
  // Every line but a status line is whole and as the program wrote it; a
  // status line holds prompts and the counts written over each other in
  // place, and nothing else.
  std::vector<std::string> others;
  for (std::string line : text) {
    EXPECT_EQ(line.end(), std::find_if(line.begin(), line.end(),
                                       [](char c) {
                                         return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                                       }))
        << log;
    if (!StartsWith(line, kCounting)) {
      // The banner's lines come first.
      if (!others.empty() || StartsWith(line, "BBS-name:")) others.push_back(line);
      continue;
    }
    for (const std::string& prompt : {kCounting, kAsking})
      for (size_t at; (at = line.find(prompt)) != std::string::npos;) line.erase(at, prompt.size());
    EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789 ")) << log;
  }
  const std::string settings = "BBS-name: HELLO   Time delay: 30 ";
  EXPECT_EQ((std::vector<std::string>{settings, "Running 'HELLO'...", "hello from the board",
                                      "Run # 1 complete..", "", settings, "Running 'HELLO'...",
                                      "hello from the board", "Run # 2 complete..", "", settings,
                                      "BBS run done....", ""}),
            others)
      << log;
}

// The program changes only the cells it writes: the operator's text below
// the cursor at the start, and the characters in column 80 of the rows the
// banner, the settings line and the status line (its 79 blanks) are written
// on, stay; and so do the rows a board left below its cursor.
TEST(Stream, NothingTheOperatorOrTheBoardLeftIsErased) {
  std::string before;
  for (int row = 5; row <= 16; ++row) before += "\x1B[" + std::to_string(row) + ";80HX";
  for (int row = 18; row <= 22; ++row)
    before += "\x1B[" + std::to_string(row) + ";1Hoperator line " + std::to_string(row);
  PtySession s(TAVIKO_BINARY, {"fills/30"}, before + "\x1B[5;1H", BoardPath());
  StartCounting(s);
  int status = s.screen.CursorRow();
  ASSERT_LT(status, 17) << s.screen.Text();
  EXPECT_EQ(kCounting, s.screen.Row(status).substr(0, kCounting.size()));
  EXPECT_EQ("BBS-name: FILLS   Time delay: 30", s.screen.Row(status - 1).substr(0, 32));
  for (int row = 5; row <= 16; ++row)
    EXPECT_EQ('X', s.screen.Row(row).back()) << row << "\n" << s.screen.Text();
  for (int row = 18; row <= 22; ++row)
    EXPECT_EQ("operator line " + std::to_string(row), s.screen.Row(row)) << s.screen.Text();
  // The board leaves its cursor on row 3 of a full screen: the report's
  // lines are written from there down, over the board's, and no further.
  RunNow(s);
  EXPECT_EQ("Run # 1 complete..", s.screen.Row(3)) << s.screen.Text();
  EXPECT_EQ("board line 4", s.screen.Row(4));
  EXPECT_EQ("BBS-name: FILLS   Time delay: 30", s.screen.Row(5).substr(0, 32));
  EXPECT_EQ(kCounting, s.screen.Row(6).substr(0, kCounting.size()));
  for (int row = 7; row <= 24; ++row)
    EXPECT_EQ("board line " + std::to_string(row), s.screen.Row(row)) << s.screen.Text();
  QuitAndCheck(s);
}

// On a terminal narrower than the program's lines, a line that has been
// left shows to the terminal's last column; the current line keeps its last
// column empty (see docs/terminals.md).
TEST(Stream, ALineLeftShowsToTheLastColumnOfANarrowTerminal) {
  const std::string settings = "BBS-name: HELLO   Time delay: 30";
  for (int columns : {1, 2, 20, 31, 32}) {
    SCOPED_TRACE(columns);
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath(), 25, columns);
    ASSERT_TRUE(s.WaitForText(settings.substr(0, static_cast<size_t>(columns)))) << s.screen.Text();
    int row = s.screen.CursorRow() - 1;
    EXPECT_EQ(Trimmed(settings.substr(0, static_cast<size_t>(columns))), s.screen.Row(row));
    s.Type("q");
    ASSERT_TRUE(s.WaitUntil([&] {
      std::string shown = s.screen.Row(s.screen.CursorRow());
      return !shown.empty() && StartsWith(kAsking, shown);
    })) << s.screen.Text();
    s.Type("y");
    EXPECT_EQ(0, s.WaitForExit());
  }
}

// Keys typed after the Y that ends the program are the shell's.
TEST(Stream, KeysTypedAfterTheQuitAreLeftForTheShell) {
  PtySession s("/bin/sh",
               {"-c", std::string(TAVIKO_BINARY) +
                          " hello/30; IFS= read -r rest; printf 'rest=[%s]\\n' \"$rest\""},
               "", BoardPath());
  StartCounting(s);
  s.Type("qyabc\n");
  EXPECT_TRUE(s.WaitForText("rest=[abc]")) << s.screen.Text();
  EXPECT_EQ(0, s.WaitForExit());
}

// A terminal of two rows: the text window is the first row, and the bottom
// row keeps what it showed, through the countdown and a run.
TEST(Stream, ATerminalOfTwoRowsKeepsItsBottomRow) {
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "\x1B[2;1HKEEP\x1B[1;1H", BoardPath(), 2, 80);
  StartCounting(s);
  EXPECT_EQ(1, s.screen.CursorRow());
  EXPECT_EQ("KEEP", s.screen.Row(2));
  s.Type(" ");
  ASSERT_TRUE(
      s.WaitUntil([&] { return s.output.find("Run # 1 complete..") != std::string::npos; }));
  WaitForNextCountdown(s);
  EXPECT_EQ(1, s.screen.CursorRow());
  EXPECT_EQ("KEEP", s.screen.Row(2));
  s.Type("q");
  ASSERT_TRUE(s.WaitForText(kAsking)) << s.screen.Text();
  s.Type("y");
  EXPECT_EQ(0, s.WaitForExit());
  EXPECT_NE(std::string::npos, s.output.find("BBS run done...."));
  EXPECT_EQ("KEEP", s.screen.Row(2));
  ExpectTerminalAsFound(s);
}
