// The POSIX host's board job: the interpreter started with fork and exec as a
// job of its own that owns the terminal, waited for, passed the signals that
// are meant for it, and followed to its whole group's end when the program
// ends by a signal.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/host.h"
#include "console/interpreter.h"
#include "console/posix_signal_actions.h"
#include "console/posix_signal_state.h"
#include "console/posix_tty.h"

extern char** environ;

using namespace posix;  // NOLINT(google-build-using-namespace): the host's own floors

namespace {

// How long a board program's group may take to end after a fatal signal was
// passed on to it, and then after SIGKILL.
constexpr int64_t kBoardEndWaitMs = 10000;
constexpr int64_t kBoardKillWaitMs = 5000;

struct BoardJob {
  pid_t pid = -1;
  // The board is the terminal's foreground job in a group of its own.
  bool jobControl = false;
  pid_t target = 0;  // where its signals go: -group, or the child alone
  int failure = 0;   // the error number of a start or an exec that failed
  bool reaped = false;
  // Stopped while this program is in the background: it is continued once
  // this program is in the foreground again.
  bool waitsForForeground = false;
};

#ifdef __linux__
struct Process {
  pid_t pid, parent, group;
  bool alive;  // not a zombie, which cannot act any more
};

// Every process as /proc shows it.
std::vector<Process> ReadProcesses() {
  std::vector<Process> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (struct dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // After the command's name in parentheses: state, parent, group.
    const char* rest = std::strrchr(stat, ')');
    char state = 0;
    int parent = 0, group = 0;
    if (rest && std::sscanf(rest + 1, " %c %d %d", &state, &parent, &group) == 3)
      all.push_back({static_cast<pid_t>(std::atoi(entry->d_name)), parent, group,
                     state != 'Z' && state != 'X'});
  }
  closedir(proc);
  return all;
}

// `ancestor` and every process that descends from it.
std::vector<pid_t> FamilyOf(pid_t ancestor, const std::vector<Process>& all) {
  std::vector<pid_t> family = {ancestor};
  auto in = [&](pid_t pid) { return std::find(family.begin(), family.end(), pid) != family.end(); };
  for (bool grown = true; grown;) {
    grown = false;
    for (const Process& p : all)
      if (in(p.parent) && !in(p.pid)) {
        family.push_back(p.pid);
        grown = true;
      }
  }
  return family;
}
#endif

// The live processes that belong to the board: those of its group `group`
// (0: it has none of its own) and every descendant of this program, which
// follows those that left the group with setsid or setpgid. Read from /proc
// on Linux; elsewhere only the group is known.
std::vector<pid_t> BoardProcesses(pid_t group) {
  std::vector<pid_t> board;
#ifdef __linux__
  pid_t self = getpid();
  std::vector<Process> all = ReadProcesses();
  std::vector<pid_t> family = FamilyOf(self, all);
  for (const Process& p : all)
    if (p.alive && p.pid != self &&
        ((group > 0 && p.group == group) ||
         std::find(family.begin(), family.end(), p.pid) != family.end()))
      board.push_back(p.pid);
#else
  if (group > 0 && (kill(-group, 0) == 0 || errno == EPERM)) board.push_back(-group);
#endif
  return board;
}

// Sends `number` to every process of the board.
void SignalBoard(const BoardJob& board, int number) {
  kill(board.target, number);
  for (pid_t pid : BoardProcesses(board.jobControl ? board.pid : 0)) kill(pid, number);
}

// Reaps every child that has ended, but the interpreter: this program is
// the reaper of its descendants, and orphans of a board become its children.
void ReapOthers(pid_t interpreter) {
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0 ||
        info.si_pid == interpreter)
      return;
    int status = 0;
    waitpid(info.si_pid, &status, WNOHANG);
  }
}

void SleepMilliseconds(int milliseconds) {
  struct timespec pause = {0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

// What the board's child is given, and the error number of an exec that
// failed, which it writes into this program's memory.
struct ChildStart {
  char* const* argv;
  bool jobControl;
  volatile int failure;
};

// The child's own stack: it runs in this program's memory until its exec,
// while the program waits for that exec.
alignas(16) char childStack[64 * 1024];

// In the child, before its exec: async-signal-safe calls only, and nothing
// written but the error number of an exec that failed. The board gets a
// group of its own and the terminal, then its signals are unblocked and the
// interpreter starts; a signal that ends a process, coming before the exec,
// gets its default action (the handlers see that they run in a child), and a
// stop is dropped, since what it would stop has not started. Left out of the
// address checks, which take the child's stack for a stray one.
__attribute__((no_sanitize("address"))) int StartChild(void* given) {
  inChild = 1;
  ChildStart* start = static_cast<ChildStart*>(given);
  if (start->jobControl) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());  // SIGTTOU is blocked here
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(start->argv[0], start->argv, environ);
  start->failure = errno;
  _exit(127);
}

// Starts the interpreter in the operator's own mode. With job control the
// board gets a group of its own and the terminal, set by the child before
// its exec. The child shares this program's memory, and this program goes
// on once the exec is done, as posix_spawn does: nothing of the program's
// memory is copied, as fork would copy it on write, and the board never runs
// without its group and the terminal.
BoardJob StartBoard(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  BoardJob board;
  // Without a terminal of its own to hand over, the board stays in this
  // program's group and so shares whatever access to a terminal it has.
  board.jobControl = inputTerminal && tcgetpgrp(STDIN_FILENO) == ownGroup;
  RestoreMode();
  // All signals stay blocked in the child until just before its exec, and
  // in the parent until it knows the board's process.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  ChildStart start = {argv.data(), board.jobControl, 0};
#ifdef __linux__
  board.pid =
      clone(StartChild, childStack + sizeof childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
#else
  board.pid = vfork();  // the same sharing where there is no clone
  if (board.pid == 0) StartChild(&start);
#endif
  inChild = 0;  // the child's, written into this program's memory
  board.failure = board.pid < 0 ? errno : start.failure;
  if (board.pid > 0) {
    board.target = board.jobControl ? -board.pid : board.pid;
    childTarget = board.target;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return board;
}

// A stop from outside was passed on to the board; this program stops too,
// and once continued gives the terminal back to the board.
void StopWithBoard(const BoardJob& board) {
  StopUnlessContinued();
  if (board.jobControl && tcgetpgrp(STDIN_FILENO) == ownGroup) GiveTerminalTo(board.pid);
}

// A board stopped by its own keys, or by reading the terminal while this
// program had it: there is no shell here to take over from it, so it gets the
// terminal and is continued at once. While this program is itself in the
// background it stays stopped: continued there it would only stop again at
// its next read; this program's own continue in the foreground continues it.
void ContinueStoppedBoard(BoardJob& board) {
  board.waitsForForeground = false;
  if (groupStopped) return;  // the stop that was passed on: continued with this program
  if (board.jobControl) {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground == ownGroup) {
      GiveTerminalTo(board.pid);
    } else if (foreground != board.pid) {
      board.waitsForForeground = true;
      return;
    }
  }
  kill(board.target, SIGCONT);
}

// Waits for a child to end, a signal, or the terminal's hang-up. A hang-up
// is acted on as a SIGHUP would be, whether or not the kernel sent this
// program one: when it is not the session leader only the board's group and
// the leader get it.
void WaitForChildOrHangUp(const BoardJob& board) {
  struct pollfd fds[2] = {{WakePipe(), POLLIN, 0}, {STDIN_FILENO, 0, 0}};
  // Without a wake pipe a child's end cannot end the wait: it is looked for
  // every 20 ms instead. A board that waits for this program to be in the
  // foreground is looked after every 100 ms: a shell's fg of a job that runs
  // in the background sends no signal.
  int timeout = WakePipe() < 0 ? 20 : board.waitsForForeground ? 100 : -1;
  int n = poll(fds, inputTerminal ? 2 : 1, timeout);
  if (n > 0 && (fds[0].revents & POLLIN)) DrainWakePipe();
  if (n > 0 && inputTerminal && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
      pendingSignal == 0) {
    pendingSignal = SIGHUP;
    kill(board.target, SIGHUP);
    kill(board.target, SIGCONT);
  }
}

// Waits until the interpreter ends, or a fatal signal or a hang-up asks this
// program to end. Every other child that ends meanwhile is reaped.
void WaitForBoard(BoardJob& board) {
  if (pendingSignal != 0) kill(board.target, pendingSignal);
  while (pendingSignal == 0) {
    if (pendingStop != 0) StopWithBoard(board);
    // Children are looked at only when one has ended or stopped: the
    // handler of SIGCHLD notes it, and its wake-up ends the wait.
    if (childChanged != 0) {
      childChanged = 0;
      int status = 0;
      pid_t r = waitpid(board.pid, &status, WNOHANG | WUNTRACED);
      if (r == board.pid && WIFSTOPPED(status)) {
        ContinueStoppedBoard(board);
      } else if (r == board.pid || (r < 0 && errno != EINTR)) {
        board.reaped = true;
        return;
      }
      ReapOthers(board.pid);
      continue;
    }
    if (board.waitsForForeground && tcgetpgrp(STDIN_FILENO) == ownGroup)
      ContinueStoppedBoard(board);
    else if (pendingStop == 0)
      WaitForChildOrHangUp(board);
  }
}

// After a fatal signal was passed on to a running board program: waits until
// the interpreter has ended and, when the board has a group of its own, no
// process of that group is left. A group still there after the wait gets
// SIGKILL.
void WaitForBoardToGo(BoardJob& board) {
  // The group has the signal already; the processes that left it get it too,
  // and a stopped one is continued so that it can act on it.
  SignalBoard(board, pendingSignal);
  SignalBoard(board, SIGCONT);
  int64_t deadline = MonotonicMilliseconds() + kBoardEndWaitMs;
  bool killed = false;
  for (;;) {
    ReapOthers(board.pid);
    int status = 0;
    if (!board.reaped && waitpid(board.pid, &status, WNOHANG) == board.pid && !WIFSTOPPED(status))
      board.reaped = true;
    if (board.reaped && BoardProcesses(board.jobControl ? board.pid : 0).empty()) return;
    if (MonotonicMilliseconds() >= deadline) {
      if (killed) return;  // nothing more can be done
      SignalBoard(board, SIGKILL);
      killed = true;
      deadline = MonotonicMilliseconds() + kBoardKillWaitMs;
    }
    SleepMilliseconds(20);
  }
}

// The board has ended (or is gone after a fatal signal): the terminal comes
// back to this program in raw mode.
void TakeBackTerminal(BoardJob& board) {
  childTarget = 0;
  groupStopped = 0;
  ReapEnded();
  if (board.jobControl) GiveTerminalTo(ownGroup);
  // A board may have suspended the terminal's output: the drain of the next
  // mode change, and every write, would wait for ever.
  tcflow(STDIN_FILENO, TCOON);
  RestoreFlags();
  if (HaveOperatorMode()) RawMode();
  inputKnown = InputUnknown;
}

}  // namespace

std::vector<std::string> HostInterpreterCommand(const std::string& commandLine) {
  return InterpreterArguments(InterpreterOf(environ), commandLine);
}

int HostRunChild(const std::vector<std::string>& arguments) {
  CheckSignal();
  BoardJob board = StartBoard(arguments);
  if (board.pid > 0) {
    WaitForBoard(board);
    if (pendingSignal != 0) {
      // No part of the board program may be left running on its own.
      boardInterrupted = true;
      WaitForBoardToGo(board);
    }
  }
  TakeBackTerminal(board);
  CheckSignal();
  return board.failure;
}
