// The banner and the help as they must appear, line by line with colours.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <vector>

#include "pty_session.h"

struct ScreenLine {
  int colour;
  std::string text;
};

inline std::vector<ScreenLine> BannerLines(bool colourOn) {
  auto c = [&](int colour) { return colourOn ? colour : 7; };
  return {
      {c(14), ""},
      {c(14), "BBS auto-restarter  V1.0  by the TAVIKO project developers  5/20/91"},
      {c(14), ""},
      {c(15), "Any questions/comments/criticisms/suggestions/donations? If so,"},
      {c(15), "Write to:"},
      {c(13), "         The TAVIKO Project"},
      {c(13), "   1 Example Road"},
      {c(13), "        Sampletown, XX 00000"},
      {c(13), ""},
  };
}

inline std::vector<ScreenLine> HelpLines() {
  return {
      {7, ""},
      {7, "Syntax:  TAVIKO [name][-M][/time]     [Example:  TAVIKO mybbs-M/6]"},
      {7, "(where 'name' is the name of the BBS file to be run, and 'time' is "},
      {7, "the delay in seconds between each run of the BBS, and '-M'=monochrome)"},
      {7, ""},
      {7, "These settings (if there) MUST be in that order.."},
      {7, ""},
      {7, "Note that these are not necessary.. the '/' is needed if you include"},
      {7, "a time."},
      {7, ""},
      {7, "Default settings: Name='BBS' and Time=10."},
      {7, ""},
      {7, ""},
  };
}

// Trailing blanks removed, as the screen reader gives rows.
inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Every cell of `lines` from `firstRow` on, text and colour.
inline void ExpectLines(const PtySession& s, int firstRow, const std::vector<ScreenLine>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    int row = firstRow + static_cast<int>(i);
    EXPECT_EQ(Trimmed(lines[i].text), s.screen.Row(row)) << "row " << row;
    for (size_t c = 0; c < lines[i].text.size(); ++c) {
      if (lines[i].text[c] == ' ') continue;
      EXPECT_EQ(lines[i].colour, s.screen.Colour(row, static_cast<int>(c) + 1))
          << "row " << row << " column " << c + 1;
    }
  }
}

// The terminal's settings are those it had before the program started.
inline void ExpectSameSettings(const PtySession& s) {
  struct termios after;
  tcgetattr(s.slave, &after);
  EXPECT_TRUE(SameSettings(s.before, after));
}

// The key that answers an error report: the program ends with status 1,
// the terminal's settings as it found them and its cursor shown.
inline void TypeTheKeyAndExpectStatus1(PtySession& s) {
  s.Type("x");
  int status = s.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
  ExpectSameSettings(s);
  EXPECT_TRUE(s.screen.cursorVisible);
}

// The terminal as the program must leave it: same settings, cursor visible,
// default colours, and no scroll region (a line feed on the bottom row
// scrolls the whole screen).
inline void ExpectTerminalAsFound(PtySession& s) {
  ExpectSameSettings(s);
  EXPECT_TRUE(s.screen.cursorVisible);
  EXPECT_TRUE(s.screen.PenIsDefault());
  std::string second = s.screen.Row(2);
  s.screen.Feed("\x1B[" + std::to_string(s.screen.rows) + ";1H\n");
  EXPECT_EQ(second, s.screen.Row(1));
}
