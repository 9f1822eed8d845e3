// The program in tmux, a terminal that keeps a flag per row saying that the
// row goes on in the next, and joins and splits rows on a change of width as
// VTE, kitty, urxvt and alacritty do; capture-pane -J shows the rows it takes
// as one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "countdown_steps.h"
#include "tmux_session.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
  return lines;
}

// A status line as a terminal may show it: whole with its count, or cut.
bool IsStatusLine(const std::string& line) {
  if (line.size() <= kCounting.size()) return !line.empty() && StartsWith(kCounting, line);
  return StartsWith(line, kCounting + " ") &&
         line.find_first_not_of("0123456789", kCounting.size() + 1) == std::string::npos;
}

}  // namespace

TEST(Rewrap, TheLogReadsAsTheLogAfterEveryChangeOfWidth) {
  TmuxSession t("PATH=" + BoardDirectory() + ":/usr/bin:/bin " + TAVIKO_BINARY +
                " hello/30; sleep 100");
  ASSERT_TRUE(t.WaitForText("Counting down...")) << t.Log();
  int run = 0;
  for (int width : {60, 40, 80, 50}) {
    t.Resize(width, 25);
    usleep(500000);
    t.Type(" ");
    ++run;
    ASSERT_TRUE(t.WaitForText("Run # " + std::to_string(run) + " complete..")) << t.Log();
    usleep(500000);
  }
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitFor([](const std::string& log) {
    std::vector<std::string> lines = Lines(log);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return !lines.empty() && lines.back().size() > kCounting.size();
  })) << t.Log();
  std::vector<std::string> lines = Lines(t.Log());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // From the first settings line on, the log is the runs' lines in order:
  // each line one of the program's or the board's, never two joined; a
  // status line may stay cut where a narrower terminal cut it; one blank
  // line before each settings line but the first, and no other.
  size_t at = 0;
  while (at < lines.size() && lines[at] != "BBS-name: HELLO   Time delay: 30") ++at;
  ASSERT_LT(at, lines.size()) << t.Log();
  const std::string settings = "BBS-name: HELLO   Time delay: 30";
  for (int r = 1; r <= 4; ++r) {
    SCOPED_TRACE(r);
    ASSERT_LT(at + 5, lines.size()) << t.Log();
    EXPECT_EQ(settings, lines[at++]);
    EXPECT_TRUE(IsStatusLine(lines[at])) << lines[at] << "\n" << t.Log();
    ++at;
    EXPECT_EQ("Running 'HELLO'...", lines[at++]) << t.Log();
    EXPECT_EQ("hello from the board", lines[at++]) << t.Log();
    EXPECT_EQ("Run # " + std::to_string(r) + " complete..", lines[at++]) << t.Log();
    EXPECT_EQ("", lines[at++]) << t.Log();
  }
  ASSERT_EQ(at + 2, lines.size()) << t.Log();
  EXPECT_EQ(settings, lines[at]);
  // The live status line stands whole, last and once (the log above has no
  // copy of it), in its colours.
  const std::string& live = lines[at + 1];
  EXPECT_TRUE(IsStatusLine(live) && live.size() > kCounting.size() + 1) << live;
  std::vector<std::string> coloured = Lines(t.Tmux("capture-pane -p -e -t t"));
  while (!coloured.empty() && coloured.back().empty()) coloured.pop_back();
  ASSERT_FALSE(coloured.empty());
  EXPECT_TRUE(StartsWith(coloured.back(), "\x1B[93m" + kCounting + "\x1B[91m "))
      << coloured.back();
}
