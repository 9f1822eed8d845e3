// The restart loop against the scripted clock, keyboard and board program.
// Every run is replayed from the start up to the moment a test looks at, so
// a test can read the whole screen after each step.
#include "restart/restart_loop.h"

#include <gtest/gtest.h>

#include "restart/startup.h"
#include "test_support.h"

namespace {

const std::string kCounting = "['Q' to quit. <space> to force] Counting down...";
const std::string kAsking = "Quit to DOS? Are you sure? (Y or N)...";

struct Script {
  std::vector<std::string> args;
  int64_t start = At(10, 0, 0, 500);
  std::vector<FakeHost::Key> keys;
  std::vector<FakeRun> runs;
};

// Runs the whole program up to `until` (or its end) and returns the host.
FakeHost& RunUntil(const Script& script, int64_t until) {
  FakeHost& host = ResetFakeHost();
  host.now = script.start;
  host.endsAt = until;
  host.keys = script.keys;
  host.runs = script.runs;
  StartWith(script.args);
  try {
    StartUp();
  } catch (const ProgramEnded&) {
  } catch (const ScriptEnded&) {
  }
  return host;
}

// Rows `first` to `last` of the screen, joined with "\n".
std::string Rows(const FakeHost& host, int first, int last) {
  std::string out;
  for (int r = first; r <= last; ++r) out += host.screen->Row(r) + (r < last ? "\n" : "");
  return out;
}

std::string CountingLine(const std::string& count) { return kCounting + " " + count; }
std::string AskingLine(const std::string& count) { return kAsking + " " + count; }

}  // namespace

TEST(RestartLoop, CountsDownRunsReportsAndStartsAgain) {
  Script script;
  script.args = {"mybbs/3"};
  script.runs = {{"board was here\r\n", 200, 0}};

  FakeHost& first = RunUntil(script, At(10, 0, 0, 900));
  // The first pass draws the count and ticks at once: lastSecond starts at 0.
  EXPECT_EQ("BBS-name: MYBBS   Time delay: 3\n" + CountingLine("2"), Rows(first, 10, 11));
  EXPECT_EQ(10, first.screen->Colour(10, 1));
  EXPECT_EQ(14, first.screen->Colour(11, 1));
  EXPECT_EQ(12, first.screen->Colour(11, 50));
  EXPECT_FALSE(first.screen->cursorVisible);

  EXPECT_EQ(CountingLine("1"), RunUntil(script, At(10, 0, 1, 500)).screen->Row(11));

  FakeHost& after = RunUntil(script, At(10, 0, 2, 800));
  EXPECT_EQ(std::vector<int64_t>{At(10, 0, 2)}, after.runTimes);
  EXPECT_EQ((std::vector<std::string>{"/bin/sh", "-c", "MYBBS"}), after.commands.at(0));
  EXPECT_EQ("BBS-name: MYBBS   Time delay: 3\n" + CountingLine("0") +
                "\nRunning 'MYBBS'...\nboard was here\nRun # 1 complete..\n\n"
                "BBS-name: MYBBS   Time delay: 3\n" +
                CountingLine("3"),
            Rows(after, 10, 17));
  EXPECT_EQ(11, after.screen->Colour(12, 1));
  EXPECT_EQ(9, after.screen->Colour(14, 1));
  EXPECT_EQ(10, after.screen->Colour(16, 1));
  // The run ended within the same second: the first tick waits for the next.
  EXPECT_EQ(CountingLine("2"), RunUntil(script, At(10, 0, 3, 100)).screen->Row(17));
  EXPECT_EQ(2u, RunUntil(script, At(10, 0, 5, 100)).runTimes.size());
}

TEST(RestartLoop, DelayOfOneRunsAtOnceAndAgainAfterARunIntoANewSecond) {
  Script script;
  script.args = {"B/1"};
  script.runs = {{"", 1500, 0}, {"", 0, 0}};
  FakeHost& host = RunUntil(script, At(10, 0, 3, 500));
  EXPECT_EQ((std::vector<int64_t>{At(10, 0, 0, 500), At(10, 0, 2), At(10, 0, 3)}), host.runTimes);
}

TEST(RestartLoop, FirstTickWaitsWhenStartedInTheFirstSecondAfterMidnight) {
  Script script;
  script.args = {"B/3"};
  script.start = At(0, 0, 0, 300);
  FakeHost& early = RunUntil(script, At(0, 0, 0, 900));
  EXPECT_EQ(CountingLine("3"), early.screen->Row(11));
  EXPECT_EQ(std::vector<int64_t>{At(0, 0, 3)}, RunUntil(script, At(0, 0, 3, 500)).runTimes);
}

TEST(RestartLoop, MidnightIsATickLikeAnyOther) {
  Script script;
  script.args = {"B/3"};
  script.start = At(23, 59, 58, 500);
  FakeHost& host = RunUntil(script, At(24, 0, 0, 500));
  EXPECT_EQ(std::vector<int64_t>{At(24, 0, 0)}, host.runTimes);
}

TEST(RestartLoop, SpaceRunsAtOnceFromEitherPrompt) {
  Script counting;
  counting.args = {"B"};
  counting.keys = {{At(10, 0, 1, 200), " "}};
  FakeHost& a = RunUntil(counting, At(10, 0, 1, 300));
  EXPECT_EQ(std::vector<int64_t>{At(10, 0, 1, 200)}, a.runTimes);
  EXPECT_EQ(CountingLine("8"), a.screen->Row(11));  // keeps the count it showed

  Script asking = counting;
  asking.keys = {{At(10, 0, 1, 200), "q"}, {At(10, 0, 1, 400), " "}};
  FakeHost& b = RunUntil(asking, At(10, 0, 1, 500));
  EXPECT_EQ(std::vector<int64_t>{At(10, 0, 1, 400)}, b.runTimes);
  EXPECT_EQ(AskingLine("8"), b.screen->Row(11));
  EXPECT_EQ(CountingLine("10"), b.screen->Row(16));  // the question is withdrawn
}

TEST(RestartLoop, QuestionKeepsCountingAndNWithdrawsIt) {
  Script script;
  script.args = {"B"};
  script.keys = {{At(10, 0, 1, 200), "Q"}, {At(10, 0, 2, 500), "n"}};
  EXPECT_EQ(AskingLine("8"), RunUntil(script, At(10, 0, 1, 300)).screen->Row(11));
  FakeHost& ticking = RunUntil(script, At(10, 0, 2, 300));
  EXPECT_EQ(AskingLine("7"), ticking.screen->Row(11));
  EXPECT_EQ(12, ticking.screen->Colour(11, 40));
  FakeHost& back = RunUntil(script, At(10, 0, 2, 600));
  EXPECT_EQ(CountingLine("7"), back.screen->Row(11));
  EXPECT_EQ(CountingLine("6"), RunUntil(script, At(10, 0, 3, 100)).screen->Row(11));
}

TEST(RestartLoop, CountReachingZeroWhileAskingRunsAndWithdrawsTheQuestion) {
  Script script;
  script.args = {"B/2"};
  script.keys = {{At(10, 0, 0, 700), "q"}};
  FakeHost& host = RunUntil(script, At(10, 0, 1, 500));
  EXPECT_EQ(std::vector<int64_t>{At(10, 0, 1)}, host.runTimes);
  EXPECT_EQ(AskingLine("0"), host.screen->Row(11));
  EXPECT_EQ(CountingLine("2"), host.screen->Row(16));
}

TEST(RestartLoop, YesInThePassWhoseTickReachesZeroQuits) {
  Script script;
  script.args = {"B/2"};
  script.keys = {{At(10, 0, 0, 700), "q"}, {At(10, 0, 1), "y"}};
  FakeHost& host = RunUntil(script, At(10, 0, 5));
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(AskingLine("0") + "\nBBS run done....\n\n", Rows(host, 11, 14));
  EXPECT_EQ(7, host.screen->Colour(12, 1));
  EXPECT_EQ(At(10, 0, 1), host.now);  // ended there and then
  EXPECT_EQ(0, host.endStatus);
  EXPECT_TRUE(host.screen->cursorVisible);
}

TEST(RestartLoop, KeysThatMustChangeNothing) {
  Script plain;
  plain.args = {"B"};
  std::string expected = RunUntil(plain, At(10, 0, 4)).written;
  Script noisy = plain;
  noisy.keys = {{At(10, 0, 0, 600), "y"},        {At(10, 0, 0, 700), "N"},
                {At(10, 0, 1, 100), "\x1BOQ"},                                  // F2
                {At(10, 0, 1, 200), "\x1B[12~"}, {At(10, 0, 1, 300), "\x1Bq"},  // Alt+Q
                {At(10, 0, 1, 400), "\x03"},     {At(10, 0, 1, 500), "x\r\xc3\xa9"},
                {At(10, 0, 2, 100), "\x1B[A"}};
  EXPECT_EQ(expected, RunUntil(noisy, At(10, 0, 4)).written);

  Script asked = plain;
  asked.keys = {{At(10, 0, 0, 600), "q"}};
  std::string asking = RunUntil(asked, At(10, 0, 4)).written;
  asked.keys.push_back({At(10, 0, 1, 500), "Q"});
  asked.keys.push_back({At(10, 0, 2, 500), "q"});
  EXPECT_EQ(asking, RunUntil(asked, At(10, 0, 4)).written);
}

TEST(RestartLoop, MonochromeWritesTheSameTextWithoutAnyColour) {
  Script script;
  script.args = {"B-M/2"};
  script.keys = {{At(10, 0, 1, 100), "q"}, {At(10, 0, 1, 200), "y"}};
  FakeHost& mono = RunUntil(script, At(10, 0, 9));
  EXPECT_FALSE(mono.screen->AnyColour());
  EXPECT_EQ(1u, mono.commands.size());
  std::string monoText = mono.screen->Text();
  EXPECT_NE(std::string::npos, monoText.find("BBS run done...."));
  Script coloured = script;
  coloured.args = {"B/2"};
  FakeHost& colour = RunUntil(coloured, At(10, 0, 9));  // a new host: `mono` is gone
  EXPECT_EQ(colour.screen->Text(), monoText);
  EXPECT_TRUE(colour.screen->AnyColour());
}

TEST(RestartLoop, RunReportStartsWhereTheBoardLeftTheCursor) {
  Script script;
  script.args = {"B/1"};
  // Column 75 leaves six columns: "Run #" fits, " 1 " does not.
  script.runs = {{"\x1B[30G" + std::string(45, '.'), 0, 0}};
  FakeHost& host = RunUntil(script, At(10, 0, 0, 900));
  EXPECT_EQ(std::string(29, ' ') + std::string(45, '.') + "Run #", host.screen->Row(13));
  EXPECT_EQ(" 1 complete..", host.screen->Row(14));
  EXPECT_EQ(9, host.screen->Colour(14, 2));
}

TEST(RestartLoop, BoardLeavingTheCursorOnTheBottomRow) {
  Script script;
  script.args = {"B/1"};
  script.runs = {{"\x1B[25;1Hon the bottom row", 0, 0}};
  FakeHost& host = RunUntil(script, At(10, 0, 0, 900));
  EXPECT_EQ("on the bottom row", host.screen->Row(25));
  // A line end came at once: the report is on the window's last row, and
  // then scrolls up like any line.
  EXPECT_EQ("Run # 1 complete..\n\nBBS-name: B   Time delay: 1\n" + CountingLine("1"),
            Rows(host, 21, 24));
}

TEST(RestartLoop, RunCountInTheNumberFormPastTenMillionAndItsPlateau) {
  for (float start : {9999999.0f, 16777215.0f}) {
    FakeHost& host = ResetFakeHost();
    host.now = At(10, 0, 0, 500);
    host.endsAt = At(10, 0, 3, 500);
    StartWith({});
    Settings settings;
    settings.delaySeconds = 1;
    LoopState state;
    state.secondsLeft = 1;
    state.runCount = start;
    try {
      RunPasses(settings, state);
    } catch (const ScriptEnded&) {
    }
    std::string text = host.screen->Text();
    if (start == 9999999.0f) {
      EXPECT_EQ(10000003.0f, state.runCount);
      EXPECT_NE(std::string::npos, text.find("Run # 1E+07 complete..")) << text;
      EXPECT_EQ(std::string::npos, text.find("Run # 9999999")) << text;
    } else {
      EXPECT_EQ(16777216.0f, state.runCount);  // 2^24 + 1 is 2^24 again
      EXPECT_NE(std::string::npos, text.find("Run # 1.677722E+07 complete..")) << text;
    }
    EXPECT_EQ(4u, host.commands.size());
  }
}

TEST(RestartLoop, WaitsInsteadOfSpinning) {
  Script script;
  script.args = {"B/10"};
  FakeHost& host = RunUntil(script, At(10, 0, 8, 999));
  // Nine ticks, each a single wait for the next second, and no more.
  EXPECT_EQ(CountingLine("1"), host.screen->Row(11));
  EXPECT_EQ(9, host.waits);
}

TEST(RestartLoop, ClockSetBackOrForwardKeepsCountingOncePerSecond) {
  // The system clock is set back 100 seconds, then (another run) forward an
  // hour, in the middle of a countdown: the count goes on falling once per
  // second of the new clock, and never stalls for the seconds stepped.
  for (int64_t by : {-100000LL, 3600000LL}) {
    SCOPED_TRACE(by);
    Script script;
    script.args = {"mybbs/30"};
    FakeHost& host = ResetFakeHost();
    host.now = script.start;
    host.stepAt = At(10, 0, 5, 200);
    host.stepBy = by;
    host.endsAt = At(10, 0, 9, 900);
    StartWith(script.args);
    try {
      StartUp();
    } catch (const ScriptEnded&) {
    }
    // Ten ticks: the first pass, 10:00:01 to 10:00:05, the wait for 10:00:06
    // that ends at the stepped clock's second, then its next three seconds.
    EXPECT_EQ(CountingLine("20"), host.screen->Row(host.screen->CursorRow()));
  }
}
