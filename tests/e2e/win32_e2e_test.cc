// taviko.exe on the Windows console under wine, in the same pseudo-terminal
// the POSIX tests use: wine's console draws itself on it. tests/host/win32/run.sh
// runs these with TAVIKO_WIN32_EXE naming the cross-built program; without it
// they are skipped. Nothing that wine cannot show is asserted here (a resize,
// Ctrl-C as a key, a cursor that does not start at the top).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "countdown_steps.h"
#include "pty_session.h"
#include "screens.h"

namespace {

const char* Exe() { return getenv("TAVIKO_WIN32_EXE"); }

// A folder of its own with the board HI.BAT, a cmd builtin.
std::string BoardFolder() {
  std::string dir = "/tmp/taviko-win32-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  std::ofstream(dir + "/HI.BAT") << "@echo hello from cmd\r\n";
  return dir;
}

// Starts taviko.exe under wine in a board folder with `arguments`; with a
// `comspec`, cmd.exe sets COMSPEC first and starts it (wine's own COMSPEC
// would win over one from the Unix environment).
std::unique_ptr<PtySession> Wine(const std::string& arguments, const std::string& comspec = "") {
  std::string exe = Exe();
  std::string command = "cd " + BoardFolder() + " && exec /usr/lib/wine/wine64 ";
  if (comspec.empty()) {
    command += exe + " " + arguments;
  } else {
    std::string windowsPath = "Z:" + exe;
    for (char& c : windowsPath)
      if (c == '/') c = '\\';
    command += "cmd /c 'set COMSPEC=" + comspec + "&& " + windowsPath + " " + arguments + "'";
  }
  return std::make_unique<PtySession>("/bin/sh", std::vector<std::string>{"-c", command}, "",
                                      std::vector<std::string>{"WINEDEBUG=-all"});
}

// Wine may draw a text and its colour in two updates: let it settle.
void Settle(PtySession& s) {
  s.WaitUntil([] { return false; }, 0.5);
}

}  // namespace

#define SKIP_WITHOUT_WINE() \
  if (!Exe()) GTEST_SKIP() << "TAVIKO_WIN32_EXE is not set (tests/host/win32/run.sh sets it)"

TEST(Win32Console, HelpScreenTextAndColours) {
  SKIP_WITHOUT_WINE();
  auto s = Wine("");
  ASSERT_EQ(0, s->WaitForExit(60)) << s->screen.Text();
  Settle(*s);
  std::vector<ScreenLine> lines = BannerLines(true);
  for (const ScreenLine& l : HelpLines()) lines.push_back(l);
  ExpectLines(*s, 1, lines);
}

TEST(Win32Console, CountdownRunsACmdBoardAndKeysThatChangeNothing) {
  SKIP_WITHOUT_WINE();
  auto s = Wine("hi.bat/30");
  ASSERT_TRUE(s->WaitForText(kCounting, 60)) << s->screen.Text();
  s->Type("\x1BOQ");  // F2
  s->Type("\x1B[A");  // up
  s->WaitUntil([] { return false; }, 1.5);
  EXPECT_EQ(std::string::npos, s->screen.Text().find("Quit to DOS")) << s->screen.Text();
  EXPECT_EQ(std::string::npos, s->screen.Text().find("Running")) << s->screen.Text();
  s->Type(" ");
  ASSERT_TRUE(s->WaitForText("Run # 1 complete..", 20)) << s->screen.Text();
  ASSERT_TRUE(s->WaitUntil([&] {
    return StartsWith(s->screen.Row(s->screen.CursorRow()), kCounting + " 29");
  })) << s->screen.Text();
  std::string text = s->screen.Text();
  EXPECT_NE(
      std::string::npos,
      text.find("Running 'HI.BAT'...\nhello from cmd\nRun # 1 complete..\n\nBBS-name: HI.BAT"))
      << text;
  Settle(*s);
  int row = s->screen.CursorRow();
  EXPECT_EQ(14, s->screen.Colour(row, 1));      // the prompt
  EXPECT_EQ(12, s->screen.Colour(row, 50));     // the count
  EXPECT_EQ(10, s->screen.Colour(row - 1, 1));  // the settings line
  s->Type("q");
  ASSERT_TRUE(s->WaitForText(kAsking, 10)) << s->screen.Text();
  s->Type("y");
  EXPECT_EQ(0, s->WaitForExit(20));
  EXPECT_NE(std::string::npos, s->screen.Text().find("\nBBS run done....\n")) << s->screen.Text();
  ExpectSameSettings(*s);
  EXPECT_TRUE(s->screen.cursorVisible);
}

TEST(Win32Console, MissingInterpreterIsError5WithTheKeyWait) {
  SKIP_WITHOUT_WINE();
  auto s = Wine("hi.bat/1", "C:\\no\\such\\shell.exe");
  ASSERT_TRUE(s->WaitForText("Hit any key to return to system", 60)) << s->screen.Text();
  EXPECT_NE(std::string::npos,
            s->screen.Text().find("Illegal function call in module TAVIKO   at address "))
      << s->screen.Text();
  s->WaitUntil([] { return false; }, 1.0);  // keys typed during the pause are thrown away
  s->Type("x");
  int status = s->WaitForExit(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
}

TEST(Win32Console, ABoardsConsoleModesAndTitleArePutBackAfterEachRunAndAtTheEnd) {
  SKIP_WITHOUT_WINE();
  const char* helper = getenv("TAVIKO_WIN32_MODES");
  ASSERT_NE(nullptr, helper);
  // MODES.BAT shows the console's modes and title, then changes all three.
  std::string dir = BoardFolder();
  std::ofstream(dir + "/MODES.BAT") << "@console_modes show\r\n@console_modes change\r\n";
  ASSERT_EQ(0, system(("cp " + std::string(helper) + " " + dir + "/").c_str()));
  auto windows = [](std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return "Z:" + path;
  };
  // After the program, the same cmd shows them once more.
  std::string command = "cd " + dir + " && exec /usr/lib/wine/wine64 cmd /c '" + windows(Exe()) +
                        " modes/30 & console_modes show'";
  PtySession s("/bin/sh", {"-c", command}, "", {"WINEDEBUG=-all"});
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..", 30)) << s.screen.Text();
  WaitForNextCountdown(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("Run # 2 complete..", 30)) << s.screen.Text();
  WaitForNextCountdown(s);
  s.Type("q");
  ASSERT_TRUE(s.WaitForText(kAsking)) << s.screen.Text();
  s.Type("y");
  s.WaitForExit(20);
  Settle(s);
  std::vector<std::string> shown;
  std::string text = s.screen.Text();
  for (size_t at = text.find("modes: "); at != std::string::npos; at = text.find("modes: ", at + 1))
    shown.push_back(text.substr(at, text.find('\n', at) - at));
  ASSERT_EQ(3u, shown.size()) << text;
  EXPECT_EQ(shown[0], shown[1]) << "the second run got the first one's changes";
  EXPECT_EQ(shown[0], shown[2]) << "the program ended without putting them back";
  EXPECT_EQ(std::string::npos, shown[0].find("the board's own title")) << text;
}

// A board that really crashes ends its run, and the next one comes. On
// Windows the board's error mode keeps the error report dialog, which would
// hold the run until someone answers it, away; wine 8 does not look at the
// error mode and starts its debugger all the same, which here, without an X
// display, writes its report on the terminal and ends.
TEST(Win32Console, ABoardThatCrashesEndsItsRun) {
  SKIP_WITHOUT_WINE();
  const char* crash = getenv("TAVIKO_WIN32_CRASH");
  ASSERT_NE(nullptr, crash);
  std::string dir = BoardFolder();
  ASSERT_EQ(0, system(("cp " + std::string(crash) + " " + dir + "/CRASH.EXE").c_str()));
  auto s = Wine("crash/30");
  ASSERT_TRUE(s->WaitForText(kCounting, 60)) << s->screen.Text();
  s->Type(" ");
  ASSERT_TRUE(s->WaitForText("Run # 1 complete..", 30)) << s->screen.Text();
  WaitForNextCountdown(*s);
  s->Type(" ");
  ASSERT_TRUE(s->WaitForText("Run # 2 complete..", 30)) << s->screen.Text();
  WaitForNextCountdown(*s);
  s->Type("q");
  ASSERT_TRUE(s->WaitForText(kAsking)) << s->screen.Text();
  s->Type("y");
  EXPECT_EQ(0, s->WaitForExit(20));
}
