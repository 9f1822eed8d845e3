// The POSIX host's board job: the interpreter started with fork and exec as a
// job of its own that owns the terminal, waited for, passed the signals that
// are meant for it, and followed to its whole group's end when the program
// ends by a signal.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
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
  pid_t target = 0;        // where its signals go: -group, or the child alone
  int failureReport = -1;  // read end of the pipe that carries an exec's errno
  int failure = 0;         // the error number of a start that failed
  bool reaped = false;
};

// Whether any process of the group `group` is still alive (zombies, which
// cannot act any more, do not count).
bool GroupAlive(pid_t group) {
#ifdef __linux__
  if (DIR* proc = opendir("/proc")) {
    bool alive = false;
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
      int parent = 0, its = 0;
      if (rest && std::sscanf(rest + 1, " %c %d %d", &state, &parent, &its) == 3 && its == group &&
          state != 'Z' && state != 'X') {
        alive = true;
        break;
      }
    }
    closedir(proc);
    return alive;
  }
#endif
  return kill(-group, 0) == 0 || errno == EPERM;
}

void SleepMilliseconds(int milliseconds) {
  struct timespec pause = {0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

// In the child, between fork and exec: async-signal-safe calls only. The
// program's handlers go, the board gets a group of its own and the terminal,
// then its signals are unblocked and the interpreter starts. A stop that
// comes before the exec stops only the child, which the parent continues.
[[noreturn]] void StartChild(char* const* argv, bool jobControl, int reportFd) {
  ResetInstalledHandlers();
  if (jobControl) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());  // SIGTTOU is blocked here
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv, environ);
  int failed = errno;
  (void)!write(reportFd, &failed, sizeof failed);
  _exit(127);
}

// Starts the interpreter in the operator's own mode. With job control the
// board gets a group of its own and the terminal: both sides set them, as a
// job-control shell does, so that neither waits for the other.
BoardJob StartBoard(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  BoardJob board;
  // Without a terminal of its own to hand over, the board stays in this
  // program's group and so shares whatever access to a terminal it has.
  board.jobControl = inputTerminal && tcgetpgrp(STDIN_FILENO) == ownGroup;
  RestoreMode();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    board.failure = errno;
    return board;
  }
  // All signals stay blocked in the child until its handlers are gone, and
  // in the parent until the board owns the terminal.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  board.pid = fork();
  if (board.pid == 0) StartChild(argv.data(), board.jobControl, report[1]);
  close(report[1]);
  board.failureReport = report[0];
  if (board.pid < 0) {
    board.failure = errno;
  } else {
    board.target = board.jobControl ? -board.pid : board.pid;
    childTarget = board.target;
    if (board.jobControl) {
      setpgid(board.pid, board.pid);
      tcsetpgrp(STDIN_FILENO, board.pid);
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return board;
}

// A stop from outside was passed on to the board; this program stops too,
// and once continued gives the terminal back to the board.
void StopWithBoard(const BoardJob& board) {
  pendingStop = 0;
  kill(getpid(), SIGSTOP);
  pendingStop = 0;
  if (board.jobControl && tcgetpgrp(STDIN_FILENO) == ownGroup) GiveTerminalTo(board.pid);
}

// Waits until the interpreter ends, or a fatal signal asks this program to
// end. There is no shell here to take over from a board stopped by its own
// keys: it is continued at once.
void WaitForBoard(BoardJob& board) {
  if (pendingSignal != 0) kill(board.target, pendingSignal);
  while (pendingSignal == 0) {
    if (pendingStop != 0) StopWithBoard(board);
    int status = 0;
    pid_t r = waitpid(board.pid, &status, WUNTRACED);
    if (r < 0 && errno == EINTR) continue;
    if (r == board.pid && WIFSTOPPED(status)) {
      if (!groupStopped) kill(board.target, SIGCONT);
      continue;
    }
    board.reaped = true;
    return;
  }
}

// After a fatal signal was passed on to a running board program: waits until
// the interpreter has ended and, when the board has a group of its own, no
// process of that group is left. A group still there after the wait gets
// SIGKILL.
void WaitForBoardToGo(BoardJob& board) {
  int64_t deadline = MonotonicMilliseconds() + kBoardEndWaitMs;
  bool killed = false;
  for (;;) {
    int status = 0;
    if (!board.reaped && waitpid(board.pid, &status, WNOHANG) == board.pid && !WIFSTOPPED(status))
      board.reaped = true;
    if (board.reaped && (board.target > 0 || !GroupAlive(-board.target))) return;
    if (MonotonicMilliseconds() >= deadline) {
      if (killed) return;  // nothing more can be done
      kill(board.target, SIGKILL);
      killed = true;
      deadline = MonotonicMilliseconds() + kBoardKillWaitMs;
    }
    SleepMilliseconds(20);
  }
}

// The board has ended (or is gone after a fatal signal): the terminal comes
// back to this program in raw mode, and a failed exec is told.
void TakeBackTerminal(BoardJob& board) {
  childTarget = 0;
  groupStopped = 0;
  if (board.failureReport >= 0) {
    int childErrno = 0;
    if (board.pid > 0 &&
        read(board.failureReport, &childErrno, sizeof childErrno) == sizeof childErrno)
      board.failure = childErrno;
    close(board.failureReport);
  }
  if (board.jobControl) GiveTerminalTo(ownGroup);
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
