// A terminal that takes no output for a while (nobody reads it, or its
// output is held by flow control) never delays a run: the board keeps the
// countdown's pace, and once the terminal takes output again it shows the
// current state: the latest run's report, the settings line and the live
// status line with the right count. Stalls of several lengths, begun in the
// countdown, during a run, at the Q prompt and at the error report.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "countdown_steps.h"
#include "pty_session.h"
#include "shell_command.h"

namespace {

enum Stall { NotRead, FlowOff };
enum Instant { InCountdown, InRun, AtQuitQuestion, AtErrorReport };

struct StallCase {
  Stall stall;
  Instant instant;
  double seconds;
};

std::string CaseName(const StallCase& c) {
  const char* stalls[] = {"NotRead", "FlowOff"};
  const char* instants[] = {"InCountdown", "InRun", "AtQuitQuestion", "AtErrorReport"};
  return std::string(stalls[c.stall]) + instants[c.instant] +
         std::to_string(static_cast<int>(c.seconds)) + "s";
}

std::string NameOf(const testing::TestParamInfo<StallCase>& info) { return CaseName(info.param); }

// What the test's name shows of its case, rather than its bytes.
void PrintTo(const StallCase& c, std::ostream* out) { *out << CaseName(c); }

int Runs(const std::string& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

class StallTest : public testing::TestWithParam<StallCase> {};

// Q and Y typed together, again until the program ends: in a countdown of a
// second or two, a Y typed once the prompt shows can come after the
// countdown has ended and the next run taken the prompt away.
void QuitFromAShortCountdown(PtySession& s) {
  int status = -1;
  for (int i = 0; i < 5 && status < 0; ++i) {
    s.Type("qy");
    status = s.WaitForExit(3);
  }
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, s.screen.Text().find("\nBBS run done....\n")) << s.screen.Text();
  ExpectTerminalAsFound(s);
}

}  // namespace

TEST_P(StallTest, TheBoardKeepsItsPaceAndTheScreenShowsTheCurrentStateAfter) {
  const StallCase& c = GetParam();
  std::string runs = testing::TempDir() + "taviko-stall-runs-" + std::to_string(getpid()) + "-" +
                     testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& ch : runs)
    if (ch == '/' && &ch > runs.data() + testing::TempDir().size()) ch = '-';
  unlink(runs.c_str());
  std::vector<std::string> env = BoardPath();
  env.push_back("RUNS=" + runs);
  if (c.instant == InRun) env.push_back("RUN_SECONDS=1");
  if (c.instant == AtErrorReport) env.push_back("COMSPEC=/nonexistent/interpreter");
  // Tall, so that each run writes many bytes and a long stall fills what
  // the terminal and the program hold.
  // A run of a second takes a countdown of two, so that the countdown's
  // status line stands for a while between runs.
  int delay = c.instant == AtQuitQuestion || c.instant == AtErrorReport ? 30
              : c.instant == InRun                                      ? 2
                                                                        : 1;
  int runSeconds = c.instant == InRun ? 1 : 0;
  std::string tail = "count/" + std::to_string(delay);
  PtySession s(TAVIKO_BINARY, {tail}, "", env, 600, 80);
  StartCounting(s);
  if (c.instant == InRun) {
    ASSERT_TRUE(s.WaitForText("Running 'COUNT'...")) << s.screen.Text();
  } else if (c.instant == AtQuitQuestion) {
    s.Type("q");
    ASSERT_TRUE(s.WaitForText(kAsking)) << s.screen.Text();
  } else if (c.instant == AtErrorReport) {
    s.Type(" ");  // the error report comes during the stall
  }
  if (c.stall == FlowOff) tcflow(s.slave, TCOOFF);
  int before = Runs(runs);
  Pause(c.seconds);  // the terminal is not read meanwhile
  int during = Runs(runs) - before;
  if (c.stall == FlowOff) tcflow(s.slave, TCOON);
  if (c.instant == InCountdown || c.instant == InRun) {
    // A run every countdown and run, less a second for a slow machine: none
    // waits for the terminal. Over a long stall, eight in ten of the runs a
    // countdown of one second and a board that ends at once make.
    int least = c.seconds >= 60 ? static_cast<int>(c.seconds * 0.8)
                                : static_cast<int>(c.seconds) / (delay + runSeconds + 1);
    EXPECT_GE(during, least) << "runs in " << c.seconds << " s";
  }
  std::string shown;
  bool current = s.WaitUntil(
      [&] {
        std::string last = s.screen.Row(s.screen.CursorRow());
        if (c.instant == AtErrorReport) return StartsWith(last, "Hit any key to return to system");
        // The count went on meanwhile.
        if (c.instant == AtQuitQuestion)
          return StartsWith(last, kAsking) &&
                 std::stoi(last.substr(kAsking.size())) <= 30 - static_cast<int>(c.seconds);
        int n = Runs(runs);
        shown = s.screen.Text();
        std::string report = "Run # " + std::to_string(n) + " complete..";
        std::string earlier = "Run # " + std::to_string(n - 1) + " complete..";
        // The run just ended, or the next one is under way.
        size_t at = shown.rfind(report);
        if (at == std::string::npos) at = shown.rfind(earlier);
        return at != std::string::npos && StartsWith(last, kCounting) &&
               shown.find("\nBBS-name: COUNT   Time delay: " + std::to_string(delay) + "\n", at) !=
                   std::string::npos;
      },
      3.0);
  EXPECT_TRUE(current) << "runs " << Runs(runs) << ", the cursor's row " << s.screen.CursorRow()
                       << ": " << s.screen.Row(s.screen.CursorRow()) << "\n"
                       << s.screen.Text();
  if (c.instant == AtErrorReport) {
    EXPECT_NE(std::string::npos, s.screen.Text().find("Illegal function call in module TAVIKO"))
        << s.screen.Text();
    s.WaitUntil([] { return false; }, 0.4);
    TypeTheKeyAndExpectStatus1(s);
  } else if (c.instant == AtQuitQuestion) {
    s.Type("y");
    EXPECT_EQ(0, s.WaitForExit());
  } else {
    QuitFromAShortCountdown(s);
  }
  unlink(runs.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StallTest,
    testing::Values(StallCase{NotRead, InCountdown, 2}, StallCase{NotRead, InCountdown, 100},
                    StallCase{NotRead, InCountdown, 15}, StallCase{FlowOff, InCountdown, 15},
                    StallCase{NotRead, InRun, 10}, StallCase{FlowOff, InRun, 15},
                    StallCase{NotRead, AtQuitQuestion, 12}, StallCase{NotRead, AtErrorReport, 6},
                    StallCase{FlowOff, AtErrorReport, 15}),
    NameOf);
