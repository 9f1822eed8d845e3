#include "rules/text.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "rules/errors.h"
#include "test_support.h"

TEST(CommandTail, JoinsArgumentsAndAppliesTheTailRules) {
  struct Case {
    std::vector<std::string> args;
    const char* tail;
  } cases[] = {
      {{}, ""},
      {{"mybbs-m/6"}, "MYBBS-M/6"},
      {{"  mybbs-m/6  "}, "MYBBS-M/6  "},  // leading blanks go, trailing stay
      {{"my", "bbs"}, "MY BBS"},
      {{"", "x"}, "X"},  // the join's blank is a leading blank
      {{"   "}, ""},
      {{"\tabc"}, "\tABC"},                  // a leading tab stays
      {{"ab\rcd"}, "AB"},                    // cut at CR
      {{"\xe9t\xc3\xa9"}, "\xe9T\xc3\xa9"},  // only a-z change
  };
  for (const Case& c : cases) EXPECT_EQ(c.tail, CommandTailOf(c.args));
}

TEST(TextRules, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ("ABC-XYZ/09 {}\x80", UpperCase("abc-xyz/09 {}\x80"));
}

// Positions count from 1, so start 2 with count 2 takes B and C. A start past the end is allowed,
// while start 0 is an error.
TEST(TextRules, Pieces) {
  EXPECT_EQ("BC", PieceOf("ABCD", 2, 2));
  EXPECT_EQ("", PieceOf("ABCD", 5, 1));    // a start past the end
  EXPECT_EQ("CD", PieceOf("ABCD", 3, 9));  // a count past the end is cut
  EXPECT_EQ("AB", LeftOf("AB", 5));
  EXPECT_EQ("", LeftOf("AB", 0));
  EXPECT_EQ("CD", RightOf("ABCD", 2));
  EXPECT_EQ("ABCD", RightOf("ABCD", 7));
}

// Each of these is error 5 and ends the program after its report.
TEST(TextRules, IllegalPiecesEndTheProgramWithError5) {
  // Lambdas without captures convert to plain function pointers, so one array can hold them all.
  void (*illegal[])() = {
      [] { PieceOf("AB", 0, 1); },
      [] { PieceOf("AB", 1, -1); },
      [] { LeftOf("AB", -1); },
      [] { RightOf("AB", -1); },
  };
  for (auto body : illegal) {
    // A fresh host for each body; otherwise the report of an earlier one could satisfy the search
    // below.
    FakeHost& host = ResetFakeHost();
    host.outputIsTerminal = false;
    host.inputIsTerminal = false;
    StartWith({});
    EXPECT_EQ(1, EndStatusOf(body));
    EXPECT_NE(std::string::npos,
              host.written.find("\r\nIllegal function call in module TAVIKO   at address "));
  }
}

TEST(ErrorReport, LineForEachError) {
  EXPECT_EQ("Illegal function call in module TAVIKO   at address 0012:ABCD",
            ErrorReportLine(kIllegalFunctionCall, 0x12ABCD));
  // Only the low 32 bits are shown, as two groups of four hex digits: the leading 5 of 5FFFF0000
  // is dropped.
  EXPECT_EQ("Overflow in module TAVIKO   at address FFFF:0000",
            ErrorReportLine(kOverflow, 0x5FFFF0000));
  EXPECT_EQ("Out of memory in module TAVIKO   at address 0000:0001",
            ErrorReportLine(kOutOfMemory, 1));
}
