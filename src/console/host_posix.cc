// The host on a POSIX terminal: termios, poll, the clock, posix_spawn and the
// escape sequences that hand the terminal back.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

#include "console/host.h"
#include "console/screen.h"

extern char** environ;

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
#define TAVIKO_SPAWN_TCSETPGRP 1
#endif

namespace {

constexpr int kCursorReportWaitMs = 500;

struct termios original;
bool haveOriginal = false;
bool inputTerminal = false;
bool outputTerminal = false;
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

const int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE};
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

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

// Signal handler: async-signal-safe work only. A fatal signal is passed on
// to a running board program; the main flow ends the program once the child
// has ended.
void OnFatalSignal(int number) {
  int saved = errno;
  if (pendingSignal == 0) pendingSignal = number;
  pid_t target = childTarget;
  if (target != 0) kill(target, number);
  WakeMainFlow();
  errno = saved;
}

// A stop from outside: while a board program runs it is passed on to it; the
// main flow hands the terminal back and stops.
void OnStopSignal(int number) {
  int saved = errno;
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

// Ends the process by the signal that asked for it, so that its parent sees
// the signal, after the terminal is put back.
[[noreturn]] void DieBySignal(int number) {
  if (outputTerminal) WriteRaw(kReleaseSequence, sizeof kReleaseSequence - 1);
  RestoreMode();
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
  if (childTarget != 0) return;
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
  action.sa_handler = OnFatalSignal;
  for (int number : kFatalSignals) sigaction(number, &action, nullptr);
  action.sa_handler = OnStopSignal;
  for (int number : kStopSignals) sigaction(number, &action, nullptr);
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

// Finds a cursor report ESC [ row ; column R in `bytes` and cuts it out.
bool TakeCursorReport(std::string& bytes, int* row, int* column) {
  for (size_t at = bytes.find("\x1B["); at != std::string::npos; at = bytes.find("\x1B[", at + 1)) {
    size_t i = at + 2;
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c >= '0' && c <= '9' && numbers[which] < 100000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < bytes.size() && bytes[i] == 'R' && which == 1 && digits) {
      *row = numbers[0];
      *column = numbers[1];
      bytes.erase(at, i + 1 - at);
      return true;
    }
  }
  return false;
}

}  // namespace

HostStartState HostStart() {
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
  state.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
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

void HostWrite(std::string_view bytes) {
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

const char* const* HostEnvironment() { return environ; }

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

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           (jobControl ? POSIX_SPAWN_SETPGROUP : 0) | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#ifdef TAVIKO_SPAWN_TCSETPGRP
  if (jobControl) posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);
#endif
  pid_t pid = 0;
  int failure = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  if (failure == 0) {
    pid_t target = jobControl ? -pid : pid;
    childTarget = target;
#ifndef TAVIKO_SPAWN_TCSETPGRP
    if (jobControl) GiveTerminalTo(pid);
#endif
    if (pendingSignal != 0) kill(target, pendingSignal);
    for (;;) {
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
      break;
    }
    childTarget = 0;
    groupStopped = 0;
  }
  if (jobControl) GiveTerminalTo(getpgrp());
  if (haveOriginal) RawMode();
  inputKnown = InputUnknown;
  CheckSignal();
  return failure;
}

void HostEnd() {
  RestoreMode();
  std::exit(0);
}
