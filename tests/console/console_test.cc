// The keyboard, the clock and RunCommand through the console operations,
// read back through libvterm.
#include "console/console.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "rules/ansi.h"
#include "test_support.h"

TEST(Keyboard, KeysArriveOneAtATimeAndSequencesStayWhole) {
  FakeHost& host = ResetFakeHost();
  host.keys = {{0, "q\x1BOQ\x03"}, {5000, "\x1B"}};
  StartWith({});
  EXPECT_EQ("q", PollKey());
  EXPECT_EQ(std::string("\0\x3C", 2), PollKey());  // F2, not Q
  EXPECT_EQ("\x03", PollKey());                    // Ctrl-C is a key
  EXPECT_EQ("", PollKey());
  WaitForKeyOrSecond();  // up to the next second
  EXPECT_EQ(1000, host.now);
  host.now = 5000;
  EXPECT_EQ("", PollKey());  // ESC might begin a sequence
  WaitForKeyOrSecond();      // waits only for the rest of it
  EXPECT_LT(host.now, 5100);
  EXPECT_EQ("\x1B", PollKey());
}

// The start of a sequence typed while the cursor is asked for is kept by the
// host with the answer's leftovers: its rest, typed after, makes one key
// with it; a start whose rest never comes is taken as it stands.
TEST(Keyboard, ASequenceBegunDuringTheCursorQuestionArrivesWhole) {
  FakeHost& host = ResetFakeHost();
  host.typedDuringQuestion = "\x1B[";
  host.keys = {{10, "A"}, {3000, "q"}};
  StartWith({});
  EXPECT_EQ("", PollKey());  // the rest may still come
  WaitForKeyOrSecond();
  EXPECT_EQ(10, host.now);
  EXPECT_EQ(std::string("\0\x48", 2), PollKey());  // the up arrow, not ESC [ A
  EXPECT_EQ("", PollKey());

  FakeHost& alone = ResetFakeHost();
  alone.typedDuringQuestion = "\x1B";
  alone.keys = {{3000, "q"}};
  StartWith({});
  EXPECT_EQ("", PollKey());
  WaitForKeyOrSecond();  // only as long as the rest of a sequence may take
  EXPECT_LT(alone.now, 100);
  EXPECT_EQ("\x1B", PollKey());
}

TEST(Keyboard, EndOfInputEndsTheProgram) {
  FakeHost& host = ResetFakeHost();
  host.inputEnds = true;
  StartWith({});
  EXPECT_EQ(0, EndStatusOf([] { PollKey(); }));
}

TEST(Keyboard, InputThatIsNotATerminalGivesOneByteAPoll) {
  FakeHost& host = ResetFakeHost();
  host.inputIsTerminal = false;
  host.keys = {{0, "\x1BOQ"}};
  host.inputEnds = true;
  StartWith({});
  EXPECT_EQ("\x1B", PollKey());
  EXPECT_EQ("O", PollKey());
  EXPECT_EQ("Q", PollKey());
  EXPECT_TRUE(EndsProgram([] { PollKey(); }));
}

TEST(Clock, SecondsOfDayWithHundredths) {
  FakeHost& host = ResetFakeHost();
  StartWith({});
  struct Case {
    int64_t at;
    float seconds;
  } cases[] = {
      {At(0, 0, 0), 0.0f},
      {At(0, 0, 1, 999), 1.99f},
      {At(12, 34, 56, 780), 45296.78f},
      {At(23, 59, 59, 999), 86399.99f},
  };
  for (const Case& c : cases) {
    host.now = c.at;
    EXPECT_EQ(c.seconds, SecondsOfDay());
    EXPECT_EQ(static_cast<float>(c.at / 1000), std::floor(SecondsOfDay()));
  }
}

TEST(RunCommand, RunsTheInterpreterWithTheCommandLine) {
  FakeHost& host = ResetFakeHost();
  host.screen->Feed("\x1B[3;1H");
  StartWith({});
  WriteLine("before");
  host.runs = {{"child says hi", 0, 0}};
  RunCommand("MYBBS");
  WriteText("after");
  host.environment = {"comspec=/lower/case", "COMSPEC=/bin/dash"};
  RunCommand("OTHER -X");
  FinishOutput();
  ASSERT_EQ(2u, host.commands.size());
  EXPECT_EQ((std::vector<std::string>{"/bin/sh", "-c", "MYBBS"}), host.commands[0]);
  EXPECT_EQ((std::vector<std::string>{"/bin/dash", "-c", "OTHER -X"}), host.commands[1]);
  EXPECT_EQ("before", host.screen->Row(3));
  EXPECT_EQ("child says hiafter", host.screen->Row(4));
}

TEST(RunCommand, ChildLeavingTheCursorOnTheBottomRowGetsALineEnd) {
  FakeHost& host = ResetFakeHost();
  host.screen->Feed("\x1B[10;1H");
  StartWith({});
  host.runs = {{"\x1B[25;1Hbottom", 0, 0}};
  RunCommand("BBS");
  WriteText("next");
  FinishOutput();
  EXPECT_EQ("bottom", host.screen->Row(25));
  EXPECT_EQ("next", host.screen->Row(24));
}

TEST(RunCommand, FailuresAreReportedAfterTheTerminalIsTakenBack) {
  struct Case {
    int failure;
    const char* message;
  } cases[] = {{ENOENT, "Illegal function call"},
               {EACCES, "Illegal function call"},
               {ENOMEM, "Out of memory"},
               {EAGAIN, "Out of memory"}};
  for (const Case& c : cases) {
    FakeHost& host = ResetFakeHost();
    host.keys = {{60000, "k"}};
    StartWith({});
    host.runs = {{"", 0, c.failure}};
    EXPECT_EQ(1, EndStatusOf([] { RunCommand("BBS"); }));
    std::string text = host.screen->Text();
    EXPECT_NE(std::string::npos,
              text.find(std::string(c.message) + " in module TAVIKO   at address "))
        << text;
    EXPECT_NE(std::string::npos, text.find("\n\nHit any key to return to system\n")) << text;
    EXPECT_GE(host.now, 60000);  // it waited for the key
    EXPECT_TRUE(host.screen->cursorVisible);
  }
}

TEST(RunCommand, TooLongIsError5BeforeAnythingRuns) {
  FakeHost& host = ResetFakeHost();
  host.inputIsTerminal = false;
  StartWith({});
  RunCommand(std::string(124, 'x'));
  EXPECT_EQ(1, EndStatusOf([] { RunCommand(std::string(125, 'x')); }));
  EXPECT_EQ(1u, host.commands.size());
  EXPECT_NE(std::string::npos, host.screen->Text().find("Illegal function call"));
  EXPECT_EQ(std::string::npos, host.screen->Text().find("Hit any key"));
}
