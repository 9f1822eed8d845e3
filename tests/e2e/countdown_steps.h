// Steps that the end-to-end tests of the countdown share: starting, waiting
// for the next countdown, running the board now, and quitting. Texts are
// looked for as far as the terminal's width shows them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "screens.h"

inline const std::string kCounting = "['Q' to quit. <space> to force] Counting down...";
inline const std::string kAsking = "Quit to DOS? Are you sure? (Y or N)...";

inline std::vector<std::string> BoardPath() {
  return {"PATH=" + BoardDirectory() + ":/usr/bin:/bin"};
}

inline bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The part of `text` that a line starting in column 1 shows on this terminal.
inline std::string Shown(const PtySession& s, const std::string& text) {
  return Trimmed(text.substr(0, static_cast<size_t>(s.screen.columns)));
}

// Waits for the first status line.
inline void StartCounting(PtySession& s) {
  ASSERT_TRUE(s.WaitForText(Shown(s, kCounting))) << s.screen.Text();
}

// Q and Y at a countdown: the program ends with status 0 and the terminal as found.
inline void QuitAndCheck(PtySession& s) {
  s.Type("q");
  ASSERT_TRUE(s.WaitForText(Shown(s, kAsking))) << s.screen.Text();
  s.Type("y");
  EXPECT_EQ(0, s.WaitForExit());
  EXPECT_NE(std::string::npos, s.screen.Text().find("\nBBS run done....\n")) << s.screen.Text();
  ExpectTerminalAsFound(s);
}

// Waits for the status line of the next countdown under the cursor.
inline void WaitForNextCountdown(PtySession& s) {
  ASSERT_TRUE(s.WaitUntil([&] {
    return StartsWith(s.screen.Row(s.screen.CursorRow()), Shown(s, kCounting));
  })) << s.screen.Text();
}

// Runs the board program now with the space bar and waits for its report.
inline void RunNow(PtySession& s, const std::string& report = "Run # 1 complete..") {
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText(report)) << s.screen.Text();
  WaitForNextCountdown(s);
}
