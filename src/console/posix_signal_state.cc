#include "console/posix_signal_state.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace posix {

volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t pendingStop = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t groupStopped = 0;
volatile pid_t childTarget = 0;
volatile sig_atomic_t childChanged = 0;
volatile sig_atomic_t inChild = 0;
pid_t ownGroup = 0;

namespace {

int wakePipe[2] = {-1, -1};

const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Signals whose default action is not to end the process, or that are
// handled apart: the stops, the continue, a child's end, the change of size,
// SIGURG, the two that cannot be caught, and the faults of the crash path.
const int kNotFatal[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGWINCH, SIGURG,  SIGKILL,
                         SIGSTOP, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,   SIGTRAP, SIGSYS};

bool Fatal(int number) {
  for (int n : kNotFatal)
    if (n == number) return false;
  return true;
}

// Ends a wait of the main flow: async-signal-safe.
void WakeMainFlow() {
  if (wakePipe[1] >= 0) (void)!write(wakePipe[1], "s", 1);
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

}  // namespace

// A fatal signal is passed on to a running board program; the main flow
// ends the program once the board's group has ended.
void OnFatalSignal(int number, siginfo_t* info, void*) {
  if (ActAsDefaultInChild(number)) return;
  int saved = errno;
  if (!PassKeyToBoard(number, info)) {
    if (pendingSignal == 0) pendingSignal = number;
    pid_t target = childTarget;
    if (target != 0) kill(target, number);
    WakeMainFlow();
  }
  errno = saved;
}

namespace {

// A stop from outside: while a board program runs it is passed on to it; the
// main flow hands the terminal back and stops.
void OnStopSignal(int number, siginfo_t* info, void*) {
  if (ActAsDefaultInChild(number)) return;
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

// Continued: a stop not carried out yet is cancelled, and the main flow
// takes the terminal again. During a run, the board gets the terminal back
// when this program is continued in the foreground (by a job-control shell's
// fg), and is continued with it, as it is after the stop that was passed on.
void OnContinue(int number, siginfo_t*, void*) {
  if (ActAsDefaultInChild(number)) return;
  int saved = errno;
  continued = 1;
  pendingStop = 0;
  pid_t target = childTarget;
  if (target != 0) {
    bool foreground = target < 0 && tcgetpgrp(STDIN_FILENO) == ownGroup;
    if (foreground) tcsetpgrp(STDIN_FILENO, -target);
    if (foreground || groupStopped) {
      groupStopped = 0;
      kill(target, SIGCONT);
    }
  }
  WakeMainFlow();
  errno = saved;
}

// Notes that `what` came and ends a wait of the main flow.
void NoteAndWake(volatile sig_atomic_t& what) {
  int saved = errno;
  what = 1;
  WakeMainFlow();
  errno = saved;
}

void OnChild(int number, siginfo_t*, void*) {
  if (!ActAsDefaultInChild(number)) NoteAndWake(childChanged);
}

void OnResize(int number, siginfo_t*, void*) {
  if (!ActAsDefaultInChild(number)) NoteAndWake(resized);
}

void MakeWakePipe() {
  if (pipe(wakePipe) != 0) return;
  for (int fd : wakePipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

}  // namespace

int WakePipe() { return wakePipe[0]; }

void DrainWakePipe() {
  char bytes[64];
  // A read that did not fill the buffer took all there was.
  while (read(wakePipe[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
  }
}

bool SignalWaiting() { return pendingSignal != 0 || pendingStop != 0; }

void InstallHandler(int number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  // No handler runs inside another: a continue that comes while the stop's
  // handler runs is acted on after it, and so cancels that stop.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = handler;
  sigaction(number, &action, nullptr);
}

void InstallSignalHandlers() {
  MakeWakePipe();
  // Every signal whose default action ends the process, real-time ones too.
  for (int number = 1; number < NSIG; ++number) {
    bool realTime = number >= SIGRTMIN && number <= SIGRTMAX;
    if (number >= 32 && !realTime) continue;  // kept by the C library for its own use
    if (!Fatal(number)) continue;
    struct sigaction now;
    if (sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    InstallHandler(number, OnFatalSignal);
  }
  for (int number : kStopSignals) InstallHandler(number, OnStopSignal);
  InstallHandler(SIGCONT, OnContinue);
  InstallHandler(SIGCHLD, OnChild);
  InstallHandler(SIGWINCH, OnResize);
}

bool ActAsDefaultInChild(int number) {
  if (inChild == 0) return false;
  for (int stop : kStopSignals)
    if (number == stop) return true;
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(number, &defaults, nullptr);
  // Delivered again once the handler returns, now with its default action.
  raise(number);
  return true;
}

}  // namespace posix
