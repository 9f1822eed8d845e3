/*
 * Feeds command tails to ParseCommandTail and checks both the Settings it fills in and the exact
 * warnings it writes. The table test goes through Parse, which turns off terminal output so that
 * warnings come back as raw bytes. The colour test keeps the fake screen instead and reads rows,
 * colours and bells from it. In both, ResetFakeHost comes before StartWith for each case, and the
 * output is looked at only after FinishOutput.
 */
#include "restart/parser.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// When both parts are refused the name's warning comes first: "ABCDEFGHIJ/2000" expects kName +
// kTime.
const std::string kName = "\aInvalid file name, name set to 'BBS'.\r\n";
const std::string kTime = "\aInvalid time (range: 1-1000), time set to 10 seconds.\r\n";

// Parses `tail` on a console whose output is a byte stream, so that what the
// parser wrote can be compared byte for byte (bells included).
Settings Parse(const std::string& tail, std::string* written) {
  FakeHost& host = ResetFakeHost();
  host.outputIsTerminal = false;
  host.inputIsTerminal = false;
  StartWith({});
  Settings settings;
  // Set by hand, so that a false afterwards can only come from the tail's switch.
  settings.colourOn = true;
  ParseCommandTail(tail, settings);
  FinishOutput();
  *written = host.written;
  return settings;
}

}  // namespace

TEST(Parser, EveryCaseOfTheTable) {
  struct Case {
    std::string tail;
    // Ends at the first '-' or '/'. Up to eight characters are kept; nine give BBS with a warning,
    // none at all gives BBS silently.
    std::string name;
    // 10 stands both for no time read and for a refused one; only the warnings tell them apart. A
    // slash counts directly after the name or after "-M" that follows the name, so "MYBBS-X/6"
    // stays at 10 silently.
    float delay;
    bool colour;
    std::string warnings;
  } cases[] = {
      {"MYBBS", "MYBBS", 10, true, ""},
      {"MYBBS/30", "MYBBS", 30, true, ""},
      {"MYBBS-M", "MYBBS", 10, false, ""},
      {"MYBBS-M/6", "MYBBS", 6, false, ""},
      {"-M", "BBS", 10, false, ""},
      {"-M/6", "BBS", 6, false, ""},
      {"/6", "BBS", 6, true, ""},
      {"ABCDEFGH", "ABCDEFGH", 10, true, ""},
      {"ABCDEFGHI", "BBS", 10, true, kName},
      {"MYBBS/", "MYBBS", 10, true, kTime},
      {"MYBBS/0", "MYBBS", 10, true, kTime},
      {"MYBBS/1", "MYBBS", 1, true, ""},
      {"MYBBS/1000", "MYBBS", 1000, true, ""},
      {"MYBBS/1001", "MYBBS", 10, true, kTime},
      {"MYBBS/0007", "MYBBS", 7, true, ""},
      {"MYBBS/5S", "MYBBS", 10, true, kTime},
      {"MYBBS/6 ", "MYBBS", 10, true, kTime},
      {"MYBBS-M ", "MYBBS", 10, false, ""},
      {"MY-BBS/6", "MY", 10, true, ""},
      {"MYBBS-X/6", "MYBBS", 10, true, ""},
      {"MYBBS-MX/6", "MYBBS", 10, false, ""},
      {"MYBBS/6-M", "MYBBS", 10, false, kTime},
      {"MYBBS-M/", "MYBBS", 10, false, kTime},
      {"ABCDEFGHIJ/2000", "BBS", 10, true, kName + kTime},
      // Any number of digits is judged by its value.
      {"MYBBS/10000", "MYBBS", 10, true, kTime},
      {"MYBBS/" + std::string(50, '9'), "MYBBS", 10, true, kTime},
      {"MYBBS/" + std::string(50, '0') + "5", "MYBBS", 5, true, ""},
      // A blank before the switch or the slash stays in the name.
      {"MYBBS -M", "MYBBS ", 10, false, ""},
      {"MYBBS /6", "MYBBS ", 6, true, ""},
      {"MY BBS.X", "MY BBS.X", 10, true, ""},
      // "-M" counts wherever it stands, whatever the name begins with.
      {"!X-M", "!X", 10, false, ""},
      {"#-M/5", "#", 5, false, ""},
      {"-A-M", "BBS", 10, false, ""},
      {"-A-M/5", "BBS", 10, false, ""},
      {"ABCDEFGHI-M/0", "BBS", 10, false, kName + kTime},
  };
  for (const Case& c : cases) {
    std::string written;
    Settings s = Parse(c.tail, &written);
    EXPECT_EQ(c.name, s.boardName) << c.tail;
    // Exact comparison works on floats here because whole numbers up to 1000 have no rounding.
    EXPECT_EQ(c.delay, s.delaySeconds) << c.tail;
    EXPECT_EQ(c.colour, s.colourOn) << c.tail;
    EXPECT_EQ(c.warnings, written) << c.tail;
  }
}

TEST(Parser, FindText) {
  EXPECT_TRUE(FindText("-M", "-M"));
  EXPECT_TRUE(FindText("-M", "AB-M"));
  EXPECT_TRUE(FindText("-M", "!-M/5"));
  // A text shorter than the pattern, even an empty one, is simply not a match.
  EXPECT_FALSE(FindText("-M", "-"));
  EXPECT_FALSE(FindText("-M", "M-"));
  EXPECT_FALSE(FindText("-M", ""));
  EXPECT_FALSE(FindText("-M", "-m"));  // the caller upper-cases first
}

// The name stands before the switch in the tail, yet its warning must already be in colour 7, so
// the switch has to take effect before the first warning is written.
TEST(Parser, WarningsAreLightRedOrUncolouredWithTheSwitch) {
  for (bool withSwitch : {false, true}) {
    FakeHost& host = ResetFakeHost();
    StartWith({});
    Settings settings;
    ParseCommandTail(withSwitch ? "ABCDEFGHI-M/X" : "ABCDEFGHI/X", settings);
    FinishOutput();
    EXPECT_EQ("Invalid file name, name set to 'BBS'.", host.screen->Row(1));
    EXPECT_EQ("Invalid time (range: 1-1000), time set to 10 seconds.", host.screen->Row(2));
    EXPECT_EQ(withSwitch ? 7 : 12, host.screen->Colour(1, 1));
    EXPECT_EQ(withSwitch ? 7 : 12, host.screen->Colour(2, 5));
    EXPECT_EQ(withSwitch, !host.screen->AnyColour());
    // One bell per warning; the rows read above hold no trace of them.
    EXPECT_EQ(2, host.screen->bells);
  }
}
