// The board keeps its pace whatever the program's surroundings do: a caller
// that blocked signals, the program started or put in the background by a
// job-control shell, a storm of stops and continues, a wait that fails, and
// standard output shared with others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "countdown_steps.h"
#include "other_user.h"
#include "processes.h"
#include "pty_session.h"
#include "shell_command.h"
#include "tmux_session.h"

namespace {

// An interactive bash in a pseudo-terminal, with a prompt of its own.
std::vector<std::string> ShellEnvironment() {
  std::vector<std::string> env = BoardPath();
  env.push_back("PS1=$ ");
  return env;
}

// The user and system time a process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::string stat = ProcFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

}  // namespace

TEST(BoardFirst, StartedWithSigchldBlockedEveryRunEnds) {
  sigset_t child, old;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &child, &old);
  // As a launcher that blocks SIGCHLD and then execs it.
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  StartCounting(s);
  RunNow(s);
  RunNow(s, "Run # 2 complete..");
  QuitAndCheck(s);
}

// The interactive job-control shells there are: bash, a bash that is not
// its session's leader (started from another program, as after su), and
// dash (which Debian has as /bin/sh).
std::vector<std::vector<std::string>> Shells() {
  std::vector<std::vector<std::string>> shells = {
      {"/bin/bash", "--norc", "--noprofile", "-i"},
      {"/bin/sh", "-c", "bash --norc --noprofile -i; true"}};
  if (access("/usr/bin/dash", X_OK) == 0) shells.push_back({"/usr/bin/dash", "-i"});
  return shells;
}

TEST(BoardFirst, StartedInTheBackgroundItStopsUntilTheShellsFg) {
  for (const std::vector<std::string>& shell : Shells()) {
    SCOPED_TRACE(shell[0]);
    PtySession s(shell[0], {shell.begin() + 1, shell.end()}, "", ShellEnvironment());
    s.Type(std::string(TAVIKO_BINARY) + " hello/30 &\r");
    s.WaitUntil([] { return false; }, 1.0);
    s.Type("jobs\r");
    ASSERT_TRUE(s.WaitForText("Stopped")) << s.screen.Text();
    // Nothing drawn over the shell, no answer typed into it.
    s.Type("echo shell-$((1 + 1))\r");
    ASSERT_TRUE(s.WaitForText("shell-2")) << s.screen.Text();
    std::string shown = s.screen.Text();
    EXPECT_EQ(std::string::npos, shown.find("Counting down")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("not found")) << shown;
    s.Type("fg\r");
    StartCounting(s);
    s.Type(" ");
    QuitAfterTheRunAndExitTheShell(s);
  }
}

TEST(BoardFirst, ARunThatEndsInTheBackgroundLeavesTheShellItsTerminal) {
  for (const std::vector<std::string>& shell : Shells()) {
    SCOPED_TRACE(shell[0]);
    PtySession s(shell[0], {shell.begin() + 1, shell.end()}, "", ShellEnvironment());
    s.Type(std::string(TAVIKO_BINARY) + " pause/30\r");
    StartCounting(s);
    s.Type(" ");
    ASSERT_TRUE(s.WaitForText("pausing")) << s.screen.Text();
    // The shell the test started, or the bash it started.
    pid_t inner = ChildNamed(s.pid, "bash");
    pid_t taviko = ChildNamed(inner > 0 ? inner : s.pid, "taviko");
    ASSERT_GT(taviko, 0);
    kill(taviko, SIGTSTP);
    s.WaitUntil([] { return false; }, 0.5);
    s.Type("jobs\r");
    ASSERT_TRUE(s.WaitForText("Stopped")) << s.screen.Text();
    s.Type("bg\r");
    // The board ends in the background; the program then stops at the
    // terminal rather than take it from the shell.
    ASSERT_TRUE(s.WaitForText("paused", 6)) << s.screen.Text();
    s.WaitUntil([] { return false; }, 1.0);
    s.Type("echo shell-$((1 + 1))\r");
    ASSERT_TRUE(s.WaitForText("shell-2")) << s.screen.Text();
    EXPECT_EQ(std::string::npos, s.screen.Text().find("Run # 1 complete..")) << s.screen.Text();
    EXPECT_FALSE(s.exited) << "the shell ended";
    s.Type("fg\r");
    QuitAfterTheRunAndExitTheShell(s);
  }
}

namespace {

// An interactive bash in a tmux pane, as a sysop meets one.
const std::string kBashInTmux =
    "PS1='$ ' PATH=" + BoardDirectory() + ":/usr/bin:/bin bash --norc --noprofile -i";

// Q and Y at the program's countdown in the pane: it ends with status 0.
void QuitInTmuxAndExpectStatus0(const TmuxSession& t) {
  t.Type("q");
  ASSERT_TRUE(t.WaitForText(kAsking)) << t.Log();
  t.Type("y");
  ASSERT_TRUE(t.WaitForText("BBS run done....")) << t.Log();
  t.Type("echo status-$?\r");
  EXPECT_TRUE(t.WaitForText("status-0\n")) << t.Log();
}

}  // namespace

// The same in tmux: a run that ends in the background.
TEST(BoardFirst, ARunThatEndsInTheBackgroundOfABashInTmuxLeavesItItsTerminal) {
  SKIP_WITHOUT_PROGRAM("tmux");
  TmuxSession t(kBashInTmux);
  t.Type(std::string(TAVIKO_BINARY) + " pause/30\r");
  ASSERT_TRUE(t.WaitForText("Counting down")) << t.Log();
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("pausing")) << t.Log();
  pid_t shell = std::atoi(t.Tmux("display-message -p -t t '#{pane_pid}'").c_str());
  pid_t taviko = ChildNamed(shell, "taviko");
  ASSERT_GT(taviko, 0);
  kill(taviko, SIGTSTP);
  usleep(500000);
  t.Type("bg\r");
  ASSERT_TRUE(t.WaitForText("paused", 6)) << t.Log();
  usleep(1000000);
  t.Type("echo shell-$((1 + 1))\r");
  ASSERT_TRUE(t.WaitForText("shell-2")) << t.Log();
  EXPECT_EQ(std::string::npos, t.Log().find("Run # 1 complete..")) << t.Log();
  t.Type("fg\r");
  ASSERT_TRUE(t.WaitForText("Run # 1 complete..")) << t.Log();
  QuitInTmuxAndExpectStatus0(t);
}

// The same in tmux, as a sysop meets it: an interactive bash in a pane.
TEST(BoardFirst, StartedInTheBackgroundOfABashInTmuxItStopsUntilFg) {
  SKIP_WITHOUT_PROGRAM("tmux");
  TmuxSession t(kBashInTmux);
  t.Type(std::string(TAVIKO_BINARY) + " hello/30 &\r");
  usleep(1000000);
  t.Type("jobs\r");
  ASSERT_TRUE(t.WaitForText("Stopped")) << t.Log();
  t.Type("echo shell-$((1 + 1))\r");
  ASSERT_TRUE(t.WaitForText("shell-2")) << t.Log();
  EXPECT_EQ(std::string::npos, t.Log().find("Counting down")) << t.Log();
  EXPECT_EQ(std::string::npos, t.Log().find("not found")) << t.Log();
  t.Type("fg\r");
  ASSERT_TRUE(t.WaitForText("Counting down")) << t.Log();
  QuitInTmuxAndExpectStatus0(t);
}

TEST(BoardFirst, AStormOfStopsAndContinuesEndsAsItsLastSignalSays) {
  // Sent while the terminal takes no output, so that nothing is acted on
  // until it does; the last signal of the storm decides.
  for (int last : {SIGCONT, SIGTERM}) {
    SCOPED_TRACE(last == SIGCONT ? "the last a continue" : "a TERM after the pairs");
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
    StartCounting(s);
    tcflow(s.slave, TCOOFF);
    s.WaitUntil([] { return false; }, 1.2);  // a tick's write is held
    // A pause between them, so that each is taken by itself rather than
    // merged with the next while pending.
    for (int i = 0; i < 60; ++i) {
      kill(s.pid, SIGTSTP);
      Pause(0.001);
      kill(s.pid, SIGCONT);
      Pause(0.001);
    }
    if (last == SIGTERM) kill(s.pid, SIGTERM);
    s.WaitUntil([] { return false; }, 0.5);
    tcflow(s.slave, TCOON);
    if (last == SIGTERM) {
      int status = s.WaitForExit(5);
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(SIGTERM, WTERMSIG(status));
      continue;
    }
    s.WaitUntil([] { return false; }, 1.5);
    EXPECT_NE('T', StateOf(s.pid)) << "stopped for good";
    RunNow(s);
    QuitAndCheck(s);
  }
}

TEST(BoardFirst, AWaitThatFailsNeitherSpinsNorStopsTheRuns) {
  std::vector<std::string> env = BoardPath();
  env.push_back(std::string("LD_PRELOAD=") + TAVIKO_PRELOAD);
  env.push_back("TAVIKO_PPOLL_ENOMEM=1");
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", env);
  StartCounting(s);
  long before = CpuTicks(s.pid);
  s.WaitUntil([] { return false; }, 2.0);
  long used = CpuTicks(s.pid) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "ticks of CPU in 2 s";
  RunNow(s);
  QuitAndCheck(s);
}

namespace {

// The file status flags of a process's descriptor, as /proc shows them;
// -1 when they cannot be read.
long DescriptorFlags(pid_t pid, int fd) {
  std::string info = ProcFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  size_t at = info.find("flags:");
  return at == std::string::npos ? -1 : std::stol(info.substr(at + 6), nullptr, 8);
}

}  // namespace

TEST(BoardFirst, StandardOutputThatOthersShareIsNeverMadeNonBlocking) {
  struct Case {
    const char* what;
    std::string command;
  };
  std::vector<Case> cases = {
      {"a pipe", std::string(TAVIKO_BINARY) + " hello/30 | cat"},
  };
  if (geteuid() == 0 && Installed("setpriv"))
    cases.push_back({"the terminal, as a user that cannot open it again",
                     AsNobody() + " " + ProgramForAnyUser() + " hello/30"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession s("/bin/sh", {"-c", c.command}, "", BoardPath());
    ASSERT_TRUE(s.WaitForText("Counting down")) << s.screen.Text();
    pid_t taviko = ChildNamed(s.pid, "taviko");
    if (taviko < 0) taviko = s.pid;  // the shell ran it in its own place
    for (int check = 0; check < 2; ++check) {
      long flags = DescriptorFlags(taviko, 1);
      ASSERT_GE(flags, 0);
      EXPECT_EQ(0, flags & O_NONBLOCK) << "standard output is non-blocking";
      if (check == 0) {
        s.Type(" ");  // and after a run
        ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
        s.WaitUntil([] { return false; }, 0.3);
      }
    }
    s.Type("q");
    s.WaitUntil([] { return false; }, 0.3);
    s.Type("y");
    EXPECT_TRUE(WIFEXITED(s.WaitForExit()));
  }
}
