// The POSIX host against what a hostile round found between its mends: a
// mode change that a signal interrupted, writes that stall without a second
// descriptor, a fault signal sent with tgkill, a crash on a terminal that
// takes no output, the board's signal mask, a stop in the background, Ctrl-Z
// at the instant the board's shell forks, daemons of earlier runs, and a
// pseudo-terminal's master as standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "countdown_steps.h"
#include "other_user.h"
#include "processes.h"
#include "pty_session.h"
#include "screens.h"
#include "shell_command.h"

namespace {

double Seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::vector<std::string> WithPreload(std::vector<std::string> env) {
  env.push_back(std::string("LD_PRELOAD=") + TAVIKO_PRELOAD);
  return env;
}

// The interpreter of the run that the program `parent` has started: its
// first child, whose group is the board's.
pid_t RunOf(pid_t parent) {
  std::istringstream children(ProcFile("/proc/" + std::to_string(parent) + "/task/" +
                                       std::to_string(parent) + "/children"));
  pid_t child = -1;
  children >> child;
  return child;
}

// A number from /proc/PID/status, such as voluntary_ctxt_switches.
long StatusField(pid_t pid, const std::string& field) {
  std::string status = ProcFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find(field + ":");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 1));
}

void ExpectEndedBy(int signal, int status) {
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(signal, WTERMSIG(status));
}

}  // namespace

TEST(PosixHost, AModeChangeThatASignalInterruptedIsMadeAgain) {
  // The first four mode changes are the raw mode at the start, the
  // operator's mode for the run, the raw mode after it and the operator's
  // mode at the end: each fails once as an interrupted call does.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("tcsetattr " + std::to_string(n) + " interrupted");
    std::vector<std::string> env = WithPreload(BoardPath());
    env.push_back("TAVIKO_TCSETATTR_EINTR_AT=" + std::to_string(n));
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", env);
    StartCounting(s);
    RunNow(s);
    // Q and Y are answered at once, with nothing echoed: raw mode is back.
    QuitAndCheck(s);
    EXPECT_EQ(std::string::npos, s.screen.Text().find("^[")) << s.screen.Text();
  }
}

TEST(PosixHost, WithoutASecondDescriptorAStalledOutputStillEndsAtASignal) {
  if (geteuid() != 0 || !Installed("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  // As another user the operator's terminal cannot be opened again by its
  // name: the program writes to standard output itself.
  PtySession s("/bin/sh", {"-c", "exec " + AsNobody() + " " + ProgramForAnyUser() + " hello/30"});
  StartCounting(s);
  tcflow(s.slave, TCOOFF);  // the output suspended, as a frozen ssh client leaves it
  Pause(1.5);               // a tick's write stalls
  double start = Seconds();
  for (int i = 0; i < 3; ++i) {
    kill(s.pid, SIGTERM);
    Pause(0.1);
  }
  int status = s.WaitForExit(5);
  EXPECT_LT(Seconds() - start, 3.0);
  ExpectEndedBy(SIGTERM, status);
  tcflow(s.slave, TCOON);
}

TEST(PosixHost, AFaultSignalSentWithTgkillEndsTheRunFirst) {
  // A wrapper shell is the session leader, so the end of the program alone
  // does not hang the board up.
  PtySession s("/bin/sh",
               {"-c", std::string(TAVIKO_BINARY) + " waitterm/30; echo status $?; sleep 30"}, "",
               BoardPath());
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("waiting")) << s.screen.Text();
  pid_t taviko = ChildNamed(s.pid, "taviko");
  ASSERT_GT(taviko, 0);
  pid_t board = RunOf(taviko);
  ASSERT_GT(board, 0);
  syscall(SYS_tgkill, taviko, taviko, SIGSEGV);
  // Ended by SIGSEGV: 128 + 11, as the shell says it.
  EXPECT_TRUE(s.WaitForText("status 139", 15)) << s.screen.Text();
  EXPECT_FALSE(GroupAlive(board)) << "the board was left running";
}

TEST(PosixHost, ACrashOnATerminalThatTakesNoOutputEndsAtOnce) {
  std::string crash = "/tmp/taviko-crash-" + std::to_string(getpid());
  unlink(crash.c_str());
  std::vector<std::string> env = WithPreload(BoardPath());
  env.push_back("TAVIKO_CRASH_FILE=" + crash);
  env.push_back("TAVIKO_FROZEN_OUTPUT=1");  // its output cannot be resumed
  PtySession s(TAVIKO_BINARY, {"hello/30"}, "", env);
  StartCounting(s);
  tcflow(s.slave, TCOOFF);
  std::ofstream(crash) << "now\n";  // the next look at the clock faults
  int status = s.WaitForExit(6);
  unlink(crash.c_str());
  tcflow(s.slave, TCOON);
  ExpectEndedBy(SIGSEGV, status);
}

TEST(PosixHost, TheBoardGetsTheSignalMaskTheProgramWasStartedWith) {
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old);
  // Its parent blocks SIGUSR1; bash, as the interpreter, keeps the mask it
  // is given.
  std::vector<std::string> env = BoardPath();
  env.push_back("COMSPEC=/bin/bash");
  PtySession s(TAVIKO_BINARY, {"sigblk/30"}, "", env);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
  std::string text = s.screen.Text();
  size_t at = text.find("SigBlk:");
  ASSERT_NE(std::string::npos, at) << text;
  unsigned long long mask = std::stoull(text.substr(at + 7), nullptr, 16);
  EXPECT_NE(0u, mask & (1ull << (SIGUSR1 - 1))) << text.substr(at, 30);
  WaitForNextCountdown(s);
  QuitAndCheck(s);
}

TEST(PosixHost, StoppedAndPutInTheBackgroundDuringARunItWaitsWithoutPolling) {
  PtySession s("/bin/bash", {"--norc", "--noprofile", "-i"}, "", BoardPath());
  pid_t taviko = 0;
  ASSERT_NO_FATAL_FAILURE(ForceReadlateAsAJob(s, &taviko));
  kill(taviko, SIGTSTP);
  ASSERT_TRUE(s.WaitForText("Stopped")) << s.screen.Text();
  s.WaitUntil([] { return false; }, 0.5);
  s.Type("bg\r");
  // The board reads the terminal a second after it started, in the
  // background, and stops; the program then waits for the shell's fg.
  s.WaitUntil([] { return false; }, 2.0);
  long before = StatusField(taviko, "voluntary_ctxt_switches");
  s.WaitUntil([] { return false; }, 3.0);
  long after = StatusField(taviko, "voluntary_ctxt_switches");
  EXPECT_LE(after - before, 2) << "wake-ups in 3 s in the background";
  s.Type("fg\r");
  s.WaitUntil([] { return false; }, 1.0);  // the shell takes its command before the name
  AnswerTheBoardAndQuit(s, "ann");
}

TEST(PosixHost, APartOfTheBoardStoppedWhileItsShellIsNotIsContinued) {
  // The board's shell waits for a child that is stopped; the shell itself is
  // not, so no stop of the program's own child is seen.
  PtySession s(TAVIKO_BINARY, {"stopkid/30"}, "", BoardPath());
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("the stopped part goes on", 5)) << s.screen.Text();
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..")) << s.screen.Text();
  WaitForNextCountdown(s);
  QuitAndCheck(s);
}

TEST(PosixHost, CtrlZTypedAsTheBoardsShellForksNeverLeavesTheProgramWaiting) {
  // A space and a Ctrl-Z every 2 ms for 3 s, the program a job of a
  // job-control shell: some Ctrl-Z land while the board's shell (dash, which
  // starts commands with vfork) waits for a child that has not exec'ed yet.
  PtySession s("/bin/bash", {"--norc", "--noprofile", "-i"}, "", BoardPath());
  s.Type(std::string(TAVIKO_BINARY) + " forks/30\r");
  StartCounting(s);
  for (double end = Seconds() + 3; Seconds() < end;) {
    s.Type(" \x1A");
    s.WaitUntil([] { return false; }, 0.002);
  }
  // The program counts again, and Q and Y end it.
  ASSERT_TRUE(
      s.WaitUntil([&] { return StartsWith(s.screen.Row(s.screen.CursorRow()), kCounting); }, 15))
      << s.screen.Text();
  s.WaitUntil([] { return false; }, 1.0);
  s.Type("q");
  ASSERT_TRUE(s.WaitForText(kAsking, 10)) << s.screen.Text();
  s.Type("y");
  EXPECT_TRUE(s.WaitForText("BBS run done....", 10)) << s.screen.Text();
  s.Type("exit\r");
  s.WaitForExit(5);
}

TEST(PosixHost, ADaemonThatOutlivedItsRunIsLeftAloneWhenALaterRunEnds) {
  struct Case {
    const char* how;
    bool hangUp;  // else SIGTERM
  } cases[] = {{"SIGTERM", false}, {"hang-up", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::string mark = "/tmp/taviko-daemon-" + std::to_string(getpid());
    unlink(mark.c_str());
    std::vector<std::string> env = BoardPath();
    env.push_back("DAEMON_MARK=" + mark);
    PtySession s(TAVIKO_BINARY, {"daemon/30"}, "", env);
    StartCounting(s);
    RunNow(s);  // the first run starts the daemon and ends
    ASSERT_NE(std::string::npos, s.screen.Text().find("daemon started")) << s.screen.Text();
    pid_t daemon = std::atoi(ProcFile(mark).c_str());
    ASSERT_GT(daemon, 0);
    s.Type(" ");  // the second run waits
    ASSERT_TRUE(s.WaitForText("waiting")) << s.screen.Text();
    double start = Seconds();
    if (c.hangUp) {
      close(s.master);
      s.master = -1;
    } else {
      kill(s.pid, SIGTERM);
    }
    s.WaitForExit(15);
    EXPECT_LT(Seconds() - start, 5.0) << "the end waited for the daemon";
    char state = StateOf(daemon);
    EXPECT_TRUE(state != 0 && state != 'Z') << "the daemon of the first run was ended";
    kill(daemon, SIGKILL);
    unlink(mark.c_str());
  }
}

TEST(PosixHost, APseudoTerminalsMasterAsStandardOutputGetsTheOutput) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(master, 1);
    execl(TAVIKO_BINARY, TAVIKO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  // What the program writes to the master is the slave's input.
  std::string got;
  for (double end = Seconds() + 5; Seconds() < end && got.find("Syntax:") == std::string::npos;) {
    struct pollfd p = {slave, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(slave, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(slave);
  close(master);
  EXPECT_NE(std::string::npos, got.find("Syntax:  TAVIKO [name][-M][/time]")) << got;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
