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

namespace {

int wakePipe[2] = {-1, -1};
// The signals whose handlers this program installed.
int installed[NSIG];
int installedCount = 0;

// Every signal whose default action ends the process and that can come from
// outside: the terminal is put back, then the program ends by it.
const int kFatalSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGUSR1,
    SIGUSR2, SIGALRM, SIGPROF, SIGXCPU, SIGVTALRM, SIGXFSZ,
#ifdef SIGPWR
    SIGPWR,
#endif
};
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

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

// A fatal signal is passed on to a running board program; the main flow
// ends the program once the board's group has ended.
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
void OnContinue(int, siginfo_t*, void*) {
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

void OnResize(int, siginfo_t*, void*) {
  int saved = errno;
  resized = 1;
  WakeMainFlow();
  errno = saved;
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
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool SignalWaiting() { return pendingSignal != 0 || pendingStop != 0; }

void InstallHandler(int number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = handler;
  if (sigaction(number, &action, nullptr) != 0) return;
  for (int i = 0; i < installedCount; ++i)
    if (installed[i] == number) return;
  if (installedCount < NSIG) installed[installedCount++] = number;
}

void InstallSignalHandlers() {
  MakeWakePipe();
  for (int number : kFatalSignals) InstallHandler(number, OnFatalSignal);
  for (int number : kStopSignals) InstallHandler(number, OnStopSignal);
  InstallHandler(SIGCONT, OnContinue);
  InstallHandler(SIGWINCH, OnResize);
}

void ResetInstalledHandlers() {
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int i = 0; i < installedCount; ++i) sigaction(installed[i], &defaults, nullptr);
}

}  // namespace posix
