// Steps that the end-to-end tests of the countdown share: starting, waiting
// for the next countdown, running the board now, and quitting. Texts are
// looked for as far as the terminal's width shows them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "processes.h"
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

// The part of `text` that a line starting in column 1 shows on this terminal:
// a terminal narrower than the line's 80 columns keeps its last one empty.
inline std::string Shown(const PtySession& s, const std::string& text) {
  int columns = s.screen.columns < 80 ? s.screen.columns - 1 : s.screen.columns;
  return Trimmed(text.substr(0, static_cast<size_t>(columns)));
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

// An error report on the terminal: its message and the key it waits for,
// typed after the pause in which typed keys are thrown away; the program then
// ends with status 1 and the terminal as it was found.
inline void AnswerTheReport(PtySession& s, const std::string& message) {
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.screen.Text();
  EXPECT_NE(std::string::npos, s.screen.Text().find(message + " in module TAVIKO   at address "))
      << s.screen.Text();
  s.WaitUntil([] { return false; }, 0.6);
  TypeTheKeyAndExpectStatus1(s);
}

// READLATE forced at once by the program, started as a job of the
// interactive bash in `s`; `taviko` is the program's process.
inline void ForceReadlateAsAJob(PtySession& s, pid_t* taviko) {
  s.Type(std::string(TAVIKO_BINARY) + " readlate/30\r");
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("Running 'READLATE'...")) << s.screen.Text();
  *taviko = ChildNamed(s.pid, "taviko");
  ASSERT_GT(*taviko, 0);
}

// The program, a job of the interactive shell in `s`, ends its first run;
// Q and Y end it with status 0, and `exit` ends the shell.
inline void QuitAfterTheRunAndExitTheShell(PtySession& s) {
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
  WaitForNextCountdown(s);
  s.Type("q");
  ASSERT_TRUE(s.WaitForText(kAsking)) << s.screen.Text();
  s.Type("y");
  // The program's last line, then the shell's prompt: what comes next is
  // typed only then, since a line typed while the program still has the
  // terminal in raw mode keeps its carriage return as it came, and the
  // shell never sees the line end.
  const std::string done = "BBS run done....";
  ASSERT_TRUE(s.WaitUntil([&] {
    std::string text = s.screen.Text();
    size_t at = text.rfind(done);
    return at != std::string::npos &&
           text.find_first_not_of(" \n", at + done.size()) != std::string::npos;
  })) << s.screen.Text();
  s.Type("echo status-$?\r");
  EXPECT_TRUE(s.WaitForText("status-0\n")) << s.screen.Text();
  s.Type("exit\r");
  EXPECT_TRUE(WIFEXITED(s.WaitForExit(5)));
}

// READLATE, run by the program as a job of the shell in `s`, asks for a
// name: it is typed, the run ends, and Q and Y end the program and `exit` the
// shell.
inline void AnswerTheBoardAndQuit(PtySession& s, const std::string& name) {
  ASSERT_TRUE(s.WaitForText("your name:")) << s.screen.Text();
  s.Type(name + "\r");
  ASSERT_TRUE(s.WaitForText("board read: " + name)) << s.screen.Text();
  QuitAfterTheRunAndExitTheShell(s);
}
