#include "rules/keys.h"

#include <gtest/gtest.h>

namespace {

std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

}  // namespace

TEST(Keys, DecodesOneKeyAtATime) {
  struct Case {
    std::string input;
    std::string key;
    size_t length;
  } cases[] = {
      {"q", "q", 1},
      {"qy", "q", 1},
      {" ", " ", 1},
      {"\x03", "\x03", 1},  // Ctrl-C is a character
      {"\r", "\r", 1},
      {"\x1B[A", Ext(kScanUp), 3},
      {"\x1B[B", Ext(kScanDown), 3},
      {"\x1B[C", Ext(kScanRight), 3},
      {"\x1B[D", Ext(kScanLeft), 3},
      {"\x1BOA", Ext(kScanUp), 3},  // application cursor mode
      {"\x1BOP", Ext(0x3B), 3},     // F1 in its SS3 form
      {"\x1BOQ", Ext(0x3C), 3},     // F2: not the key Q
      {"\x1BOR", Ext(0x3D), 3},
      {"\x1BOS", Ext(0x3E), 3},
      {"\x1B[11~", Ext(0x3B), 5},  // F1 in its CSI form
      {"\x1B[12~", Ext(0x3C), 5},
      {"\x1B[13~", Ext(0x3D), 5},
      {"\x1B[14~", Ext(0x3E), 5},
      {"\x1B[[B", Ext(0x3C), 4},    // F2 on the Linux console
      {"\x1B[1;5Q", Ext(0x3C), 6},  // Ctrl-F2
      {"\x1B[15~", Ext(0x3F), 5},
      {"\x1B[24~", Ext(kScanF12), 5},
      {"\x1B[3~", Ext(kScanDelete), 4},
      {"\x1B[5~", Ext(kScanPageUp), 4},
      {"\x1B[H", Ext(kScanHome), 3},
      {"\x1B[Z", Ext(kScanShiftTab), 3},
      {"\x1B[200~x", Ext(0), 6},  // unknown: one key of code 0
      {"\x1Bq", Ext(0x10), 2},    // Alt+Q: not Q
      {"\x1BY", Ext(0x15), 2},    // Alt+Y
      {"\x1Bn", Ext(0x31), 2},    // Alt+N
      {"\x1B ", Ext(0), 2},       // Alt+space: not space
      {"\x1B"
       "1",
       Ext(0x78), 2},
      {"\x1B\x1B", Ext(1), 2},
      {"\xc3\xa9", "\xc3\xa9", 2},  // UTF-8: one key
      {"\xe2\x82\xac!", "\xe2\x82\xac", 3},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 4},
      {"\x80q", "\x80", 1},         // a stray continuation byte
      {"\xc3q", "\xc3", 1},         // a lead byte without its continuation
      {"\x1B\xc3\xa9", Ext(0), 3},  // Alt with a UTF-8 character
      {"\x1B[1\x1B[A", Ext(0), 3},  // a broken sequence ends before the next ESC
      {"\x1B[M !!q", Ext(0), 6},    // a mouse click: its press byte is no space
      {"\x1B[M#\x7F\x7F", Ext(0), 6},
      {"\x1B[<0;12;5M ", Ext(0), 10},  // the same in the SGR form
      {"\x1B[<0;12;5m", Ext(0), 10},
      // Answers of a terminal to a board's questions: no character in them.
      {"\x1BP>|tmux 3.3a\x1B\\ q", Ext(0), 15},         // XTVERSION, a DCS string
      {"\x1B]l title with a query\x1B\\", Ext(0), 24},  // a title report, OSC
      {"\x1B]11;rgb:0000/0000/0000\a ", Ext(0), 24},    // OSC ended by BEL
      {"\x1B_apc\x1B\\", Ext(0), 7},
      {"\x1B^pm\x1B\\", Ext(0), 6},
      {"\x1BXsos\x1B\\", Ext(0), 7},
      {"\x1BPq\x1B[A", Ext(0), 3},  // cut off by a new sequence
      {"\x1B[?1;2c ", Ext(0), 7},   // device attributes
      {"\x1B[>0;276;0c", Ext(0), 11},
      {"\x1B[8;25;80t", Ext(0), 10},   // the window's size
      {"\x1B[?2004;2$y", Ext(0), 11},  // a mode report
  };
  for (const Case& c : cases) {
    DecodedKey k = DecodeKey(c.input, false);
    EXPECT_EQ(KeyComplete, k.status) << c.input;
    EXPECT_EQ(c.key, k.key) << c.input;
    EXPECT_EQ(c.length, k.length) << c.input;
  }
}

TEST(Keys, PartialSequencesWaitThenStandAsTheyAre) {
  for (std::string partial :
       {"\x1B", "\x1B[", "\x1B[1", "\x1B[1;", "\x1BO", "\x1B[[", "\xe2\x82", "\xc3", "\x1B[M",
        "\x1B[M !", "\x1B[<0;1", "\x1BP>|tmux 3", "\x1B]l title\x1B"}) {
    EXPECT_EQ(KeyPartial, DecodeKey(partial, false).status) << partial;
    DecodedKey late = DecodeKey(partial, true);
    EXPECT_EQ(KeyComplete, late.status);
    EXPECT_NE("Q", late.key);
  }
  // A lone ESC is the character 1Bh once nothing more comes.
  EXPECT_EQ("\x1B", DecodeKey("\x1B", true).key);
  EXPECT_EQ(Ext(0x18), DecodeKey("\x1BO", true).key);  // Alt+O
  EXPECT_EQ(KeyNone, DecodeKey("", false).status);
  // A string that never ends is given up at its bound: one key, not letters.
  std::string endless = "\x1BP" + std::string(5000, ' ');
  DecodedKey bounded = DecodeKey(endless, false);
  EXPECT_EQ(KeyComplete, bounded.status);
  EXPECT_EQ(Ext(0), bounded.key);
  EXPECT_EQ(4096u, bounded.length);
}

// Typed ahead, keys are taken one at a time and whole, each as DecodeKey
// gives it, a key of one byte whatever the clock says; a sequence's start
// waits for its rest until kSequenceWaitMs is over, and then stands as it is.
TEST(Keys, TakeKeyTakesTypedAheadKeysWholeInTurn) {
  KeyBytes k;
  k.bytes = "qY \r\x7f\x03\x1B[A\xc3\xa9n";
  std::string key;
  for (const std::string& expected : {std::string("q"), std::string("Y"), std::string(" "),
                                      std::string("\r"), std::string("\x7f"), std::string("\x03"),
                                      Ext(0x48), std::string("\xc3\xa9"), std::string("n")}) {
    ASSERT_EQ(KeyComplete, TakeKey(k, 0, &key)) << expected;
    EXPECT_EQ(expected, key);
  }
  EXPECT_EQ(KeyNone, TakeKey(k, 0, &key));
  EXPECT_TRUE(k.bytes.empty());

  k.bytes = "\x1Bq";  // Alt+Q, whole as it came
  ASSERT_EQ(KeyComplete, TakeKey(k, 0, &key));
  EXPECT_EQ(Ext(0x10), key);
  k.bytes = "\x1B";
  EXPECT_EQ(KeyPartial, TakeKey(k, 1000, &key));
  EXPECT_EQ(KeyPartial, TakeKey(k, 1000 + kSequenceWaitMs - 1, &key));
  ASSERT_EQ(KeyComplete, TakeKey(k, 1000 + kSequenceWaitMs, &key));
  EXPECT_EQ("\x1B", key);  // its wait over, a lone ESC
  EXPECT_EQ(-1, k.partialSince);
  k.bytes = "q";
  ASSERT_EQ(KeyComplete, TakeKey(k, 0, &key));
  EXPECT_EQ("q", key);
}

TEST(Keys, CursorReportIsFoundAmongTypedKeys) {
  struct Case {
    std::string bytes;
    bool found;
    int row, column;
    std::string left;
  } cases[] = {
      {"\x1B[12;40R", true, 12, 40, ""},
      {"q\x1B[A\x1B[3;7Rx", true, 3, 7, "q\x1B[Ax"},
      {"\x1B[1;5Q\x1B[25;1R", true, 25, 1, "\x1B[1;5Q"},  // Ctrl-F2 is no report
      {"\x1B[3;7", false, 0, 0, "\x1B[3;7"},
      {"\x1B[;7R", false, 0, 0, "\x1B[;7R"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    int row = 0, column = 0;
    EXPECT_EQ(c.found, TakeCursorReport(bytes, &row, &column)) << c.bytes;
    EXPECT_EQ(c.row, row);
    EXPECT_EQ(c.column, column);
    EXPECT_EQ(c.left, bytes);
  }
}

TEST(Keys, SecondaryAttributesAreFoundAmongTypedKeys) {
  struct Case {
    std::string bytes;
    bool found;
    int kind;
    int version;
    std::string left;
  } cases[] = {
      {"\x1B[>83;40900;0c", true, 83, 40900, ""},                  // GNU screen
      {"q\x1B[>84;0;0c\x1B[3;7R", true, 84, 0, "q\x1B[3;7R"},      // tmux, then the cursor
      {"\x1B[>1;4000;26c x", true, 1, 4000, " x"},                 // kitty
      {"\x1B[>41", false, 0, 0, "\x1B[>41"},                       // not ended yet
      {"\x1B[?62;22c\x1B[>0;95;0c", true, 0, 95, "\x1B[?62;22c"},  // primary ones are left
      {"\x1B[>65c", true, 65, 0, ""},                              // the kind alone
      {"\x1B[>c", false, 0, 0, "\x1B[>c"},                         // no number
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    int kind = 0, version = 0;
    EXPECT_EQ(c.found, TakeSecondaryAttributes(bytes, &kind, &version)) << c.bytes;
    EXPECT_EQ(c.kind, kind) << c.bytes;
    EXPECT_EQ(c.version, version) << c.bytes;
    EXPECT_EQ(c.left, bytes) << c.bytes;
  }
}
