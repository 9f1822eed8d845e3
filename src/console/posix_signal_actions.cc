#include "console/posix_signal_actions.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "console/ansi.h"
#include "console/keys.h"
#include "console/posix_signal_state.h"
#include "console/posix_tty.h"

namespace posix {

InputKnown inputKnown = InputUnknown;
bool boardInterrupted = false;

namespace {

constexpr int kCursorReportWaitMs = 500;

// Signals of a fault in the program itself: only async-signal-safe work.
const int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// The program is ending by a signal: nothing more is acted on.
bool ending = false;
bool continuedSeen = false;
std::string held;  // output that goes out with the next write

// A fault in the program: the terminal put back with async-signal-safe work
// alone (unless a board program has it), then the default action. The same
// signal sent by another process is no fault: it takes the fatal path.
void OnCrash(int number, siginfo_t* info, void* context) {
  if (info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE)) {
    OnFatalSignal(number, info, context);
    return;
  }
  if (childTarget == 0) {
    if (outputTerminal) {
      WriteRaw(kModeResetSequence);
      WriteRaw(kReleaseSequence);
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
  finishing = true;
  if (outputTerminal) {
    held.clear();  // the modes are put back here in any case
    WriteRaw(kModeResetSequence);
    int row = 0, column = 0;
    std::string typed;
    if (boardInterrupted && CursorReport(&row, &column, &typed)) {
      // Origin mode reset too, and the cursor put back where it was.
      std::string back = "\x1B[?6l\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
      WriteRaw(back.data(), back.size());
    }
    WriteRaw(kReleaseSequence);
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
// it is continued. From the background the terminal is still put back. A
// continue that came before the stop is carried out cancels it.
void StopHere() {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  if (outputTerminal) WriteRaw(kReleaseSequence);
  RestoreMode();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  StopUnlessContinued();
}

}  // namespace

void StopUnlessContinued() {
  // With SIGCONT blocked, a continue sent from now on shows at once among the
  // pending signals, before its handler could run: the stop is not made then,
  // since a SIGSTOP would throw that continue away and the program would stay
  // stopped.
  sigset_t cont, old, pending;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  sigprocmask(SIG_BLOCK, &cont, &old);
  // SIGSTOP, not the stop signal itself: the kernel drops a terminal stop
  // signal sent to an orphaned process group, and the program must stop.
  // A continue sent between the look and the stop is lost: nothing but the
  // two calls stands between them.
  pid_t self = getpid();
  if (pendingStop != 0 && sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT))
    kill(self, SIGSTOP);
  // Continued, or cancelled. Stops that came while stopping are answered by
  // that stop.
  pendingStop = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void InstallCrashHandlers() {
  for (int number : kCrashSignals) InstallHandler(number, OnCrash);
}

void ReapEnded() {
  int status = 0;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
}

void CheckSignal() {
  if (childTarget != 0 || ending) return;
  if (childChanged) {
    // Orphans of a board that this program adopted as their reaper.
    childChanged = 0;
    ReapEnded();
  }
  if (pendingSignal != 0) DieBySignal(pendingSignal);
  if (pendingStop != 0) StopHere();
  if (continued) {
    continued = 0;
    if (HaveOperatorMode()) RawMode();
    continuedSeen = true;
    inputKnown = InputUnknown;
  }
}

bool TakeContinued() {
  bool was = continuedSeen;
  continuedSeen = false;
  return was;
}

bool PollInput(int64_t nanoseconds, int timer) {
  struct pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {WakePipe(), POLLIN, 0}, {timer, POLLIN, 0}};
  nfds_t count = timer >= 0 ? 3 : 2;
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
  if (n > 0 && (fds[1].revents & POLLIN)) DrainWakePipe();
  CheckSignal();
  return inputKnown == InputReady;
}

void HoldOutput(const std::string& bytes) { held += bytes; }

void WriteHeldAnd(const char* bytes, size_t length) {
  if (held.empty()) {
    WriteRaw(bytes, length);
    return;
  }
  held.append(bytes, length);
  WriteRaw(held.data(), held.size());
  held.clear();
}

bool CursorReport(int* row, int* column, std::string* typed) {
  if (!inputTerminal || !outputTerminal) return false;
  WriteHeldAnd("\x1B[6n", 4);
  std::string bytes;
  int64_t deadline = MonotonicMilliseconds() + kCursorReportWaitMs;
  bool found = false;
  InputKnown after = InputUnknown;
  for (;;) {
    int64_t left = deadline - MonotonicMilliseconds();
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
      // A read that did not fill the buffer took all there was.
      if (static_cast<size_t>(n) < sizeof buffer) after = InputEmpty;
      break;
    }
  }
  typed->append(bytes);
  inputKnown = after;
  return found;
}

int64_t MonotonicMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace posix
