#include "host/posix/board.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/posix/signals.h"
#include "host/posix/tty.h"

extern char** environ;

namespace posix_host {

namespace {

constexpr int64_t kRunEndWaitMs = 10000;
constexpr int64_t kRunKillWaitMs = 5000;

// Reads a small file of /proc into `buffer`; its length, 0 when it cannot be read.
size_t ReadProcFile(const char* path, char* buffer, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t have = 0;
  for (ssize_t n; have + 1 < size && (n = read(fd, buffer + have, size - 1 - have)) > 0;)
    have += static_cast<size_t>(n);
  close(fd);
  buffer[have] = '\0';
  return have;
}

bool ReadProcess(pid_t pid, Process* process) {
  char path[64], stat[1024];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  if (ReadProcFile(path, stat, sizeof stat) == 0) return false;
  // After the command's name in parentheses: state, parent, group, and the
  // start time nineteen fields further.
  const char* rest = std::strrchr(stat, ')');
  int parent = 0, group = 0;
  if (!rest || std::sscanf(rest + 1,
                           " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d "
                           "%*d %*d %llu",
                           &process->state, &parent, &group, &process->start) != 4)
    return false;
  process->pid = pid;
  process->parent = parent;
  process->group = group;
  return true;
}

// Every process as /proc shows it, where its children cannot be listed.
std::vector<Process> EveryProcess() {
  std::vector<Process> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (struct dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    Process p;
    if (ReadProcess(static_cast<pid_t>(std::atoi(entry->d_name)), &p)) all.push_back(p);
  }
  closedir(proc);
  return all;
}

// Appends the children that one task of `pid` lists; false when the kernel
// keeps no such list.
bool ChildrenOfTask(pid_t pid, const char* task, std::vector<pid_t>* children) {
  char file[320], list[4096];
  std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", static_cast<int>(pid), task);
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  for (ssize_t n; (n = read(fd, list, sizeof list)) > 0;) text.append(list, static_cast<size_t>(n));
  close(fd);
  for (const char* p = text.c_str(); *p;) {
    char* end = nullptr;
    long child = std::strtol(p, &end, 10);
    if (end == p) break;
    children->push_back(static_cast<pid_t>(child));
    p = end;
  }
  return true;
}

// The children of `pid` as its tasks list them; false when the kernel keeps
// no such list.
bool ChildrenOf(pid_t pid, std::vector<pid_t>* children) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (!tasks) return false;
  bool listed = false;
  while (struct dirent* task = readdir(tasks))
    if (task->d_name[0] >= '1' && task->d_name[0] <= '9')
      listed = ChildrenOfTask(pid, task->d_name, children) || listed;
  closedir(tasks);
  return listed;
}

// This program's descendants, each after its parent. The program has one
// task, which makes every child of its own.
std::vector<Process> Descendants(pid_t self) {
  std::vector<Process> family;
  std::vector<pid_t> children;
  char task[16];
  std::snprintf(task, sizeof task, "%d", static_cast<int>(self));
  if (!ChildrenOfTask(self, task, &children)) {
    std::vector<Process> all = EveryProcess();
    std::vector<pid_t> known = {self};
    for (bool grown = true; grown;) {
      grown = false;
      for (const Process& p : all)
        if (std::find(known.begin(), known.end(), p.parent) != known.end() &&
            std::find(known.begin(), known.end(), p.pid) == known.end()) {
          known.push_back(p.pid);
          family.push_back(p);
          grown = true;
        }
    }
    return family;
  }
  for (size_t next = 0; next < children.size(); ++next) {
    Process p;
    if (!ReadProcess(children[next], &p)) continue;
    family.push_back(p);
    ChildrenOf(p.pid, &children);
  }
  return family;
}

bool Among(const std::vector<Process>& processes, const Process& p) {
  for (const Process& q : processes)
    if (q.pid == p.pid && q.start == p.start) return true;
  return false;
}

// The live processes of the run: its group, and the descendants of this
// program that started after the run did and descend from no process that
// was there before it.
std::vector<pid_t> ProcessesOfRun(const Host& host) {
  const BoardRun& b = host.board;
  pid_t self = host.self;
  std::vector<Process> family = Descendants(self);
  std::vector<pid_t> run;
  for (const Process& p : family) {
    if (p.state == 'Z' || p.state == 'X') continue;  // can no longer act
    bool ours = b.jobControl && p.group == b.pid;
    if (!ours && !Among(b.earlier, p)) {
      ours = true;
      // Up the parents within the family: none of them from before the run.
      for (pid_t parent = p.parent; parent != self && ours;) {
        auto it = std::find_if(family.begin(), family.end(),
                               [&](const Process& q) { return q.pid == parent; });
        if (it == family.end()) break;
        if (Among(b.earlier, *it)) ours = false;
        parent = it->parent;
      }
    }
    if (ours) run.push_back(p.pid);
  }
  return run;
}

// Reaps every child that has ended but the interpreter, which is waited for
// on its own.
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

// The child's side of a start, between vfork and exec: it shares this
// program's memory, so it makes system calls alone and changes nothing but
// its own stack and the kernel's view of itself. With job control it leaves
// this program's group and only then gives the terminal back its signal
// keys: a key typed before could not signal it, and the board finds the
// operator's mode in full from its first instruction. An exec that fails sends its
// error number through `report`; one that succeeds closes it.
[[noreturn]] void BecomeInterpreter(const Host& host, char* const argv[], const sigset_t& defaults,
                                    bool jobControl, int report) {
  if (jobControl) {
    setpgid(0, 0);
    // In a group that does not own the terminal with SIGTTOU blocked, the
    // mode is set without a stop.
    OperatorMode(host);
  }
  struct sigaction standard;
  std::memset(&standard, 0, sizeof standard);
  standard.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number)
    if (sigismember(&defaults, number) == 1) sigaction(number, &standard, nullptr);
  sigprocmask(SIG_SETMASK, &host.startMask, nullptr);
  execve(argv[0], argv, environ);
  int failure = errno;
  while (write(report, &failure, sizeof failure) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// The error number an exec failed with, 0 once it succeeded (the report's
// end of the pipe is closed by the exec).
int ExecFailure(int report) {
  int failure = 0;
  size_t have = 0;
  while (have < sizeof failure) {
    ssize_t n = read(report, reinterpret_cast<char*>(&failure) + have, sizeof failure - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  return have == sizeof failure ? failure : 0;
}

}  // namespace

int StartRun(Host& host, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  BoardRun& b = host.board;
  b = BoardRun();
  // Without a terminal of its own to hand over, the board stays in this
  // program's group and so shares whatever access to a terminal it has.
  if (!host.foregroundKnown)
    host.foreground = host.inputTerminal && tcgetpgrp(STDIN_FILENO) == host.ownGroup;
  b.jobControl = host.foreground;
  // With no child left at the last look, there is no daemon of an earlier
  // run to tell from this one's processes.
  if (!host.childless) b.earlier = Descendants(host.self);
  host.childless = false;
  host.foregroundKnown = false;
  sigset_t defaults = host.caught;
  for (int number = 1; number < 32; ++number)
    if (IsFault(number)) sigaddset(&defaults, number);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // A signal sent to this program's group while the child is in it reaches
  // the child too, and a Ctrl-Z there would stop the child before its exec.
  // So the keys that send signals are read as characters until the child
  // has a group of its own, and the child gives them back itself, before its
  // exec: nothing of the board runs in a mode without them, whenever this
  // program gets its next turn. A key typed in that instant reaches the
  // board as its character. The child is made by vfork, as posix_spawn
  // makes it: nothing of this program's memory is copied, and this program
  // goes on once the child's exec has succeeded or failed. Every signal is
  // blocked until then, so that none of this program's handlers runs in the
  // child, on this program's memory.
  if (b.jobControl)
    OperatorModeWithoutSignalKeys(host);
  else
    OperatorMode(host);
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  pid_t pid = vfork();
  if (pid == 0) {
    close(report[0]);
    BecomeInterpreter(host, argv.data(), defaults, b.jobControl, report[1]);
  }
  int failure = pid < 0 ? errno : 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  if (pid > 0) failure = ExecFailure(report[0]);
  close(report[0]);
  if (pid > 0 && failure != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (failure != 0) {
    // The child gave the signal keys back, or never got so far.
    if (b.jobControl) OperatorMode(host);
    return failure;
  }
  b.pid = pid;
  b.target = b.jobControl ? -pid : pid;
  // The terminal is given to the board's group once its exec is done, by
  // this program, and not by the child before its exec, for the same
  // reason: a Ctrl-Z typed to the child's group there would stop it before
  // its exec. A board that reads the terminal before it has it stops, and
  // is then given the terminal and continued (ContinueStoppedBoard); a key
  // typed before goes to this program's group, and is passed on to the
  // board.
  if (b.jobControl) GiveTerminalTo(pid);
  return 0;
}

void ReapAndLookAtChildren(Host& host) {
  BoardRun& b = host.board;
  if (b.pid > 0 && !b.ended) {
    int status = 0;
    pid_t r = waitpid(b.pid, &status, WNOHANG | WUNTRACED);
    if (r == b.pid && WIFSTOPPED(status))
      ContinueStoppedBoard(host);
    else if (r == b.pid || (r < 0 && errno == ECHILD))
      b.ended = true;
  }
  if (b.pid > 0 && !b.ended)
    ReapOthers(b.pid);
  else
    ReapEnded(host);
}

void ReapEnded(Host& host) {
  int status = 0;
  pid_t r;
  while ((r = waitpid(-1, &status, WNOHANG)) > 0) {
  }
  host.childless = r < 0 && errno == ECHILD;
}

void ContinueStoppedBoard(Host& host) {
  BoardRun& b = host.board;
  if (b.stopPassedOn) return;  // the stop that was passed on: continued with this program
  if (b.jobControl) {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground == host.ownGroup) {
      GiveTerminalTo(b.pid);
    } else if (foreground != b.pid) {
      // This program is in the background: it stops as well, and the
      // continue that brings it to the foreground continues the board.
      b.waitsForForeground = true;
      StopUnlessContinued();
      return;
    }
  }
  b.waitsForForeground = false;
  kill(b.target, SIGCONT);
}

void ContinueStoppedMembers(Host& host) {
  const BoardRun& b = host.board;
  if (!b.jobControl || b.stopPassedOn || b.waitsForForeground || b.ended) return;
  if (tcgetpgrp(STDIN_FILENO) != b.pid) return;
  for (const Process& p : Descendants(host.self))
    if (p.group == b.pid && p.state == 'T') kill(p.pid, SIGCONT);
}

void SignalRun(const Host& host, int number) {
  kill(host.board.target, number);
  for (pid_t pid : ProcessesOfRun(host)) kill(pid, number);
}

void WaitForRunToGo(Host& host) {
  BoardRun& b = host.board;
  int64_t deadline = MonotonicMilliseconds() + kRunEndWaitMs;
  bool killed = false;
  for (;;) {
    ReapAndLookAtChildren(host);
    // The kernel's lists of children can miss a process that is being
    // handed to this program as its parent; the board's group, when it has
    // one, is asked as well, once the interpreter has ended.
    if (b.ended && !(b.jobControl && (kill(-b.pid, 0) == 0 || errno == EPERM)) &&
        ProcessesOfRun(host).empty())
      return;
    if (MonotonicMilliseconds() >= deadline) {
      if (killed) return;  // nothing more can be done
      SignalRun(host, SIGKILL);
      killed = true;
      deadline = MonotonicMilliseconds() + kRunKillWaitMs;
    }
    Wait(host, 0, 20);
  }
}

void TakeTerminalBack(Host& host) {
  BoardRun& b = host.board;
  // Also after a start that failed: the child may have taken the terminal
  // before its exec failed.
  bool jobControl = b.jobControl;
  pid_t board = b.pid;
  bool reaped = b.ended;  // every child that had ended was reaped with it
  b = BoardRun();
  if (!reaped) ReapEnded(host);
  // The terminal is taken back from the board's group, or from a group that
  // is gone; another group that has it is a job of the shell that put this
  // program in the background (bg), the shell itself most often: the program
  // then stops as a background job until the shell brings it back.
  if (jobControl) {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground > 0 && foreground != board && foreground != host.ownGroup &&
        (kill(-foreground, 0) == 0 || errno == EPERM))
      StopWhileInBackground(host);
    GiveTerminalTo(host.ownGroup);
    host.foreground = host.foregroundKnown = true;
  }
  // A board may have suspended the terminal's output: every write would
  // wait for ever.
  if (host.inputTerminal) tcflow(STDIN_FILENO, TCOON);
  TakeTerminal(host);
  host.input = InputUnknown;
}

}  // namespace posix_host
