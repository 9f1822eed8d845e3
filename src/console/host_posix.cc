// The host on a POSIX terminal: termios, poll, the clock, fork and exec, and the
// escape sequences that hand the terminal back.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/timerfd.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "console/ansi.h"
#include "console/host.h"
#include "console/interpreter.h"
#include "console/keys.h"

extern char** environ;

namespace {

constexpr int kCursorReportWaitMs = 500;

struct termios original;
bool haveOriginal = false;
bool inputTerminal = false;
bool outputTerminal = false;
bool utf8 = false;  // the locale's character set is UTF-8: glyphs in UTF-8
AnsiPen pen;
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t pendingStop = 0;  // a stop signal not acted on yet
volatile sig_atomic_t continued = 0;    // continued since the main flow last looked
volatile sig_atomic_t resized = 0;
// A stop from outside was passed on to the running board program, so its
// stopped state is not to be undone at once.
volatile sig_atomic_t groupStopped = 0;
int changes = 0;  // HostChange bits not yet taken
// A timer on the real-time clock that fires at the next whole second: an
// absolute wake-up, without the slack the kernel gives a relative timeout.
int timerFd = -1;
// Where a fatal signal is passed on while a board program runs: its whole
// group (a negative process group id), or the child alone when it shares
// this program's group; 0 when no child runs.
volatile pid_t childTarget = 0;
// What is known of standard input since the last wait or read. Once a wait
// or a short read has found it empty, reading is not even tried until the
// next wait, so a tick costs one wake-up and one write; a key arriving
// meanwhile ends the next wait at once. Once a wait has found it ready, it is
// read without looking again.
enum InputKnown { InputUnknown, InputReady, InputEmpty, InputGone };
InputKnown inputKnown = InputUnknown;

// Every signal whose default action ends the process and that can come from
// outside: the terminal is put back, then the program ends by it.
const int kFatalSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGUSR1,
    SIGUSR2, SIGALRM, SIGPROF, SIGXCPU, SIGVTALRM, SIGXFSZ,
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Signals of a fault in the program itself: only async-signal-safe work.
const int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// How long a board program's group may take to end after a fatal signal was
// passed on to it, and then after SIGKILL.
constexpr int64_t kBoardEndWaitMs = 10000;
constexpr int64_t kBoardKillWaitMs = 5000;

// The file status flags of the standard descriptors as the program found them.
int originalFlags[3] = {-1, -1, -1};
// A board program ended by a fatal signal may have left its modes on.
bool boardInterrupted = false;
// The program is ending by a signal: nothing more is acted on.
bool ending = false;

bool SignalWaiting() { return pendingSignal != 0 || pendingStop != 0; }

// Writes all the bytes, but gives up on a terminal that has gone and on a
// signal that is waiting to be acted on.
void WriteRaw(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (SignalWaiting()) return;
      struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      if (errno == EAGAIN) poll(&p, 1, 100);
    } else {
      return;  // a terminal that has gone: nothing more can be shown
    }
  }
}

// Ends a wait of the main flow: async-signal-safe.
void WakeMainFlow() {
  if (signalPipe[1] >= 0) (void)!write(signalPipe[1], "s", 1);
}

// Whether the terminal made the signal from a key (Ctrl-C, Ctrl-\, Ctrl-Z).
// Such a key never acts on this program itself: while a board program runs
// it is meant for the board, which gets it; otherwise it does nothing. The
// keys are plain keys in raw mode, so this is only the moment around a run
// when the operator's own mode is in force.
bool FromKey(const siginfo_t* info) {
#ifdef SI_KERNEL
  return info != nullptr && info->si_code == SI_KERNEL;
#else
  (void)info;
  return false;
#endif
}

bool PassKeyToBoard(int number, const siginfo_t* info) {
  if ((number != SIGINT && number != SIGQUIT && number != SIGTSTP) || !FromKey(info)) return false;
  pid_t target = childTarget;
  if (target != 0) {
    kill(target, number);
    // A board stopped by Ctrl-Z is continued at once, whichever of its
    // processes the stop caught.
    if (number == SIGTSTP) kill(target, SIGCONT);
  }
  return true;
}

// Signal handler: async-signal-safe work only. A fatal signal is passed on
// to a running board program; the main flow ends the program once the
// board's group has ended.
void OnFatalSignal(int number, siginfo_t* info, void*) {
  int saved = errno;
  if (!PassKeyToBoard(number, info)) {
    if (pendingSignal == 0) pendingSignal = number;
    pid_t target = childTarget;
    if (target != 0) kill(target, number);
    WakeMainFlow();
  }
  errno = saved;
}

// A stop from outside: while a board program runs it is passed on to it; the
// main flow hands the terminal back and stops.
void OnStopSignal(int number, siginfo_t* info, void*) {
  int saved = errno;
  if (PassKeyToBoard(number, info)) {
    errno = saved;
    return;
  }
  if (pendingStop == 0) pendingStop = number;
  pid_t target = childTarget;
  if (target != 0) {
    groupStopped = 1;
    kill(target, number);
  }
  WakeMainFlow();
  errno = saved;
}

// Continued: a board program stopped by the stop that was passed on is
// continued with it; the main flow takes the terminal again.
void OnContinue(int) {
  int saved = errno;
  continued = 1;
  pid_t target = childTarget;
  if (target != 0 && groupStopped) {
    groupStopped = 0;
    kill(target, SIGCONT);
  }
  WakeMainFlow();
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  resized = 1;
  WakeMainFlow();
  errno = saved;
}

void RawMode() {
  struct termios raw = original;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;                            // line ends are written as CR LF already
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);  // Ctrl-C is a key, not a signal
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
}

// tcsetpgrp from a background group raises SIGTTOU unless it is blocked.
void GiveTerminalTo(pid_t group) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void RestoreMode() {
  if (haveOriginal) tcsetattr(STDIN_FILENO, TCSADRAIN, &original);
}

// The standard descriptors' file status flags back as they were found (a
// board program may have left O_NONBLOCK on the terminal).
void RestoreFlags() {
  for (int fd = 0; fd < 3; ++fd)
    if (originalFlags[fd] >= 0 && fcntl(fd, F_GETFL) != originalFlags[fd])
      fcntl(fd, F_SETFL, originalFlags[fd]);
}

// A fault in the program: the terminal put back with async-signal-safe work
// alone (unless a board program has it), then the default action.
void OnCrash(int number) {
  if (childTarget == 0) {
    if (outputTerminal) {
      WriteRaw(kModeResetSequence, sizeof kModeResetSequence - 1);
      WriteRaw(kReleaseSequence, sizeof kReleaseSequence - 1);
    }
    RestoreMode();
  }
  signal(number, SIG_DFL);
  raise(number);
}

// Ends the process by the signal that asked for it, so that its parent sees
// the signal, after the terminal is put back.
[[noreturn]] void DieBySignal(int number) {
  ending = true;
  if (outputTerminal) {
    WriteRaw(kModeResetSequence, sizeof kModeResetSequence - 1);
    int row = 0, column = 0;
    std::string typed;
    if (boardInterrupted && HostCursorReport(&row, &column, &typed)) {
      // Origin mode reset too, and the cursor put back where it was.
      std::string back = "\x1B[?6l\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
      WriteRaw(back.data(), back.size());
    }
    WriteRaw(kReleaseSequence, sizeof kReleaseSequence - 1);
  }
  RestoreMode();
  RestoreFlags();
  signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
  _exit(128 + number);
}

// Hands the terminal back as at a normal end, then stops this program until
// it is continued. From the background the terminal is still put back.
void StopHere() {
  pendingStop = 0;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  if (outputTerminal) WriteRaw(kReleaseSequence, sizeof kReleaseSequence - 1);
  RestoreMode();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  // SIGSTOP, not the stop signal itself: the kernel drops a terminal stop
  // signal sent to an orphaned process group, and the program must stop.
  kill(getpid(), SIGSTOP);
  // Continued. Stops that came while stopping are answered by that stop.
  pendingStop = 0;
}

// Acts on the signals that have come, where the main flow can: a fatal one
// ends the program, a stop stops it, a continue takes the terminal again.
// While a board program runs, it waits for the board to end.
void CheckSignal() {
  if (childTarget != 0 || ending) return;
  if (pendingSignal != 0) DieBySignal(pendingSignal);
  if (pendingStop != 0) StopHere();
  if (continued) {
    continued = 0;
    if (haveOriginal) RawMode();
    changes |= HostChangeContinued;
    inputKnown = InputUnknown;
  }
}

void InstallHandlers() {
  if (pipe(signalPipe) == 0) {
    for (int fd : signalPipe) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
#ifdef __linux__
  timerFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
#endif
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = OnFatalSignal;
  for (int number : kFatalSignals) sigaction(number, &action, nullptr);
  action.sa_sigaction = OnStopSignal;
  for (int number : kStopSignals) sigaction(number, &action, nullptr);
  action.sa_flags = 0;
  action.sa_handler = OnCrash;
  for (int number : kCrashSignals) sigaction(number, &action, nullptr);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);
}

void DrainSignalPipe() {
  char bytes[64];
  while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Polls standard input and the signal pipe, and with `timer` the timer that
// was set to the next second; true when input is ready. A negative time
// waits without a limit.
bool PollInput(int64_t nanoseconds, bool timer = false) {
  struct pollfd fds[3] = {
      {STDIN_FILENO, POLLIN, 0}, {signalPipe[0], POLLIN, 0}, {timerFd, POLLIN, 0}};
  nfds_t count = timer ? 3 : 2;
#ifdef __linux__
  struct timespec limit = {static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
  int n = ppoll(fds, count, nanoseconds < 0 ? nullptr : &limit, nullptr);
#else
  int n =
      poll(fds, count, nanoseconds < 0 ? -1 : static_cast<int>((nanoseconds + 999999) / 1000000));
#endif
  short got = fds[0].revents;
  if (n < 0)
    inputKnown = InputUnknown;
  else if (got & POLLIN)
    inputKnown = InputReady;
  else if (got & (POLLHUP | POLLERR | POLLNVAL))
    inputKnown = InputGone;
  else
    inputKnown = InputEmpty;
  if (n > 0 && (fds[1].revents & POLLIN)) DrainSignalPipe();
  CheckSignal();
  return inputKnown == InputReady;
}

int64_t Milliseconds(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A standard descriptor that is closed is opened on /dev/null, before
// anything else can take its number (standard input on the signal pipe, or
// output read back as keys).
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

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

// After a fatal signal was passed on to a running board program: waits until
// the interpreter has ended and, when the board has a group of its own, no
// process of that group is left. A group still there after the wait gets
// SIGKILL.
void WaitForBoardToGo(pid_t pid, pid_t target, bool reaped) {
  int64_t deadline = Milliseconds(CLOCK_MONOTONIC) + kBoardEndWaitMs;
  bool killed = false;
  for (;;) {
    int status = 0;
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid && !WIFSTOPPED(status)) reaped = true;
    if (reaped && (target > 0 || !GroupAlive(-target))) return;
    if (Milliseconds(CLOCK_MONOTONIC) >= deadline) {
      if (killed) return;  // nothing more can be done
      kill(target, SIGKILL);
      killed = true;
      deadline = Milliseconds(CLOCK_MONOTONIC) + kBoardKillWaitMs;
    }
    SleepMilliseconds(20);
  }
}

// In the child, between fork and exec: async-signal-safe calls only. The
// program's handlers go (signals ignored when the program started stay
// ignored, as across any exec), the board gets a group of its own and the
// terminal, then its signals are unblocked and the interpreter starts. A stop
// that comes before the exec stops only the child, which the parent
// continues.
[[noreturn]] void StartChild(char* const* argv, bool jobControl, int reportFd) {
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction now;
    if (sigaction(number, nullptr, &now) == 0 &&
        (now.sa_flags & SA_SIGINFO || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)))
      sigaction(number, &defaults, nullptr);
  }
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

}  // namespace

HostStartState HostStart() {
  OpenClosedStandardDescriptors();
  for (int fd = 0; fd < 3; ++fd) originalFlags[fd] = fcntl(fd, F_GETFL);
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const char* term = std::getenv("TERM");
  inputTerminal = isatty(STDIN_FILENO) != 0;
  outputTerminal = isatty(STDOUT_FILENO) != 0 && !(term && std::strcmp(term, "dumb") == 0);
  InstallHandlers();
  if (inputTerminal && tcgetattr(STDIN_FILENO, &original) == 0) {
    haveOriginal = true;
    RawMode();
  }
  HostStartState state;
  state.inputIsTerminal = inputTerminal;
  state.outputIsTerminal = outputTerminal;
  utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  return state;
}

bool HostTerminalSize(int* rows, int* columns) {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

bool HostCursorReport(int* row, int* column, std::string* typed) {
  if (!inputTerminal || !outputTerminal) return false;
  static const char kAsk[] = "\x1B[6n";
  WriteRaw(kAsk, sizeof kAsk - 1);
  std::string bytes;
  int64_t deadline = Milliseconds(CLOCK_MONOTONIC) + kCursorReportWaitMs;
  bool found = false;
  for (;;) {
    int64_t left = deadline - Milliseconds(CLOCK_MONOTONIC);
    if (left <= 0) break;
    if (!PollInput(left * 1000000)) {
      if (inputKnown == InputGone) break;
      continue;  // a signal woke the wait, or the time is up
    }
    char buffer[256];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (TakeCursorReport(bytes, row, column)) {
      found = true;
      break;
    }
  }
  typed->append(bytes);
  inputKnown = InputUnknown;
  return found;
}

int HostTakeChanges() {
  CheckSignal();
  if (resized) {
    resized = 0;
    changes |= HostChangeSize;
  }
  int taken = changes;
  changes = 0;
  return taken;
}

void HostDraw(const std::vector<DrawOp>& ops) {
  std::string bytes = AnsiBytes(ops, utf8, pen);
  WriteRaw(bytes.data(), bytes.size());
  CheckSignal();
}

HostInput HostReadInput(std::string* into) {
  if (inputKnown == InputUnknown) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n < 0) {
      CheckSignal();
      return HostInputNone;
    }
    inputKnown = n == 0 ? InputEmpty : (p.revents & POLLIN) ? InputReady : InputGone;
  }
  if (inputKnown == InputEmpty) return HostInputNone;
  if (inputKnown == InputGone) return HostInputEnd;  // hung up or closed
  char buffer[256];
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    into->append(buffer, static_cast<size_t>(n));
    // A read that did not fill the buffer took all there was.
    inputKnown = static_cast<size_t>(n) < sizeof buffer ? InputEmpty : InputUnknown;
    return HostInputData;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    inputKnown = errno == EAGAIN ? InputEmpty : InputUnknown;
    CheckSignal();
    return HostInputNone;
  }
  return HostInputEnd;
}

int HostReadByte() {
  for (;;) {
    unsigned char byte;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) {
      CheckSignal();
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      PollInput(-1);
      continue;
    }
    return -1;
  }
}

void HostWaitInput(int64_t nanoseconds) { PollInput(nanoseconds); }

void HostWaitInputToNextSecond() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
#ifdef __linux__
  struct itimerspec next = {{0, 0}, {now.tv_sec + 1, 0}};
  if (timerFd >= 0 && timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &next, nullptr) == 0) {
    PollInput(-1, true);
    return;
  }
#endif
  PollInput(1000000000L - now.tv_nsec);
}

void HostPauseAndDiscardInput(int milliseconds) {
  struct pollfd p = {signalPipe[0], POLLIN, 0};
  poll(&p, signalPipe[0] >= 0 ? 1 : 0, milliseconds);
  CheckSignal();
  if (inputTerminal) tcflush(STDIN_FILENO, TCIFLUSH);
  inputKnown = InputUnknown;
}

HostTime HostClock() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  localtime_r(&ts.tv_sec, &local);
  HostTime t;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.nanosecond = ts.tv_nsec;
  return t;
}

int64_t HostMonotonicMilliseconds() { return Milliseconds(CLOCK_MONOTONIC); }

std::vector<std::string> HostInterpreterCommand(const std::string& commandLine) {
  return InterpreterArguments(InterpreterOf(environ), commandLine);
}

DecodedKey HostDecodeKey(const std::string& input, bool noMoreInput) {
  return DecodeKey(input, noMoreInput);
}

int HostRunChild(const std::vector<std::string>& arguments) {
  CheckSignal();
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The board program becomes the terminal's foreground job, as a job-control
  // shell would run it, so keys like Ctrl-C reach it and never this program.
  // Without a terminal of its own to hand over, it stays in this program's
  // group and so shares whatever access to a terminal the program has.
  bool jobControl = inputTerminal && tcgetpgrp(STDIN_FILENO) == getpgrp();
  RestoreMode();
  RestoreFlags();

  int execFailure[2] = {-1, -1};  // the child's errno when its exec fails
  pid_t pid = -1;
  int failure = 0;
  if (pipe(execFailure) != 0) {
    failure = errno;
  } else {
    fcntl(execFailure[0], F_SETFD, FD_CLOEXEC);
    fcntl(execFailure[1], F_SETFD, FD_CLOEXEC);
    // All signals stay blocked in the child until its own handlers are gone.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);
    pid = fork();
    if (pid == 0) StartChild(argv.data(), jobControl, execFailure[1]);
    if (pid < 0) failure = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(execFailure[1]);
  }

  if (failure == 0) {
    pid_t target = jobControl ? -pid : pid;
    childTarget = target;
    if (jobControl) {
      // Both sides set the group and the foreground, as a job-control shell
      // does, so that neither waits for the other.
      setpgid(pid, pid);
      GiveTerminalTo(pid);
    }
    if (pendingSignal != 0) kill(target, pendingSignal);
    bool reaped = false;
    for (;;) {
      if (pendingSignal != 0) break;
      if (pendingStop != 0) {
        // The stop was passed on to the board program; this program stops
        // too, and once continued gives the terminal back to the board.
        pendingStop = 0;
        kill(getpid(), SIGSTOP);
        pendingStop = 0;
        if (jobControl && tcgetpgrp(STDIN_FILENO) == getpgrp()) GiveTerminalTo(pid);
      }
      int status = 0;
      pid_t r = waitpid(pid, &status, WUNTRACED);
      if (r < 0 && errno == EINTR) continue;
      // There is no shell here to take over from a board program stopped
      // by its own keys.
      if (r == pid && WIFSTOPPED(status)) {
        if (!groupStopped) kill(target, SIGCONT);
        continue;
      }
      reaped = true;
      break;
    }
    if (pendingSignal != 0) {
      // No part of the board program may be left running on its own.
      boardInterrupted = true;
      WaitForBoardToGo(pid, target, reaped);
    }
    childTarget = 0;
    groupStopped = 0;
    int childErrno = 0;
    if (read(execFailure[0], &childErrno, sizeof childErrno) == sizeof childErrno)
      failure = childErrno;
  }
  if (execFailure[0] >= 0) close(execFailure[0]);
  if (jobControl) GiveTerminalTo(getpgrp());
  RestoreFlags();
  if (haveOriginal) RawMode();
  inputKnown = InputUnknown;
  CheckSignal();
  return failure;
}

void HostEnd() {
  RestoreMode();
  RestoreFlags();
  std::exit(0);
}
