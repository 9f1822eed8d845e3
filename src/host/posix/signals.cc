#include "host/posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace posix_host {

namespace {

// The noted signals in the order they came: a ring that the handlers fill
// and the main flow empties. Handlers never run inside one another, and the
// main flow reads a slot only once its index shows it written.
constexpr int kQueueLength = 64;
volatile sig_atomic_t queuedNumber[kQueueLength];
volatile sig_atomic_t queuedFromKey[kQueueLength];
volatile sig_atomic_t queueHead = 0;  // the next to take
volatile sig_atomic_t queueTail = 0;  // the next to fill
// An ending signal that found the ring full is kept here: it is never lost.
volatile sig_atomic_t overflowFatal = 0;
// The last stop or continue from outside: only the last of them decides
// whether the program runs or stops, so a storm of them never fills the ring.
volatile sig_atomic_t jobSignal = 0;
volatile sig_atomic_t childChanged = 0;
// Anything at all was noted since the main flow last looked: a pass that
// finds nothing noted looks no further.
volatile sig_atomic_t anythingNoted = 0;
volatile sig_atomic_t resized = 0;
int wakePipe[2] = {-1, -1};

const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
const int kNotEnding[] = {SIGTSTP,  SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD,
                          SIGWINCH, SIGURG,  SIGKILL, SIGSTOP};
const int kFaults[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// A signal that is caught is blocked but inside the wait, which it ends by
// itself; only a fault signal that another process sent, which is never
// blocked, makes the wake-up readable, so that the next wait ends at once.
void WakeUp(int number) {
  anythingNoted = 1;
  if (wakePipe[1] >= 0 && IsFault(number)) (void)!write(wakePipe[1], "s", 1);
}

// Whether the terminal made the signal from a key (Ctrl-C, Ctrl-\, Ctrl-Z):
// the kernel sends those. Such a key never acts on this program itself.
bool MadeByKey(int number, const siginfo_t* info) {
  if (number != SIGINT && number != SIGQUIT && number != SIGTSTP) return false;
#ifdef SI_KERNEL
  return info != nullptr && info->si_code == SI_KERNEL;
#else
  (void)info;
  return false;
#endif
}

void OnSignal(int number, siginfo_t* info, void*) { NoteSignal(number, info); }

void OnChild(int number, siginfo_t*, void*) {
  int saved = errno;
  childChanged = 1;
  WakeUp(number);
  errno = saved;
}

void OnResize(int number, siginfo_t*, void*) {
  int saved = errno;
  resized = 1;
  WakeUp(number);
  errno = saved;
}

void MakeWakePipe() {
  if (pipe(wakePipe) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
    return;
  }
  for (int fd : wakePipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

}  // namespace

bool IsFatal(int number) {
  for (int n : kNotEnding)
    if (n == number) return false;
  return true;
}

bool IsFault(int number) {
  for (int n : kFaults)
    if (n == number) return true;
  return false;
}

bool IsStop(int number) {
  for (int stop : kStopSignals)
    if (number == stop) return true;
  return false;
}

void NoteSignal(int number, const siginfo_t* info) {
  int saved = errno;
  int tail = queueTail;
  bool key = MadeByKey(number, info);
  if ((IsStop(number) || number == SIGCONT) && !key) {
    jobSignal = number;
  } else if ((tail + 1) % kQueueLength != queueHead) {
    queuedNumber[tail] = number;
    queuedFromKey[tail] = key ? 1 : 0;
    queueTail = (tail + 1) % kQueueLength;
  } else if (IsFatal(number) && !key) {
    overflowFatal = number;
  }
  WakeUp(number);
  errno = saved;
}

void InstallHandler(int number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  action.sa_sigaction = handler;
  sigaction(number, &action, nullptr);
}

void InstallSignalHandlers(Host& host) {
  MakeWakePipe();
  sigprocmask(SIG_BLOCK, nullptr, &host.startMask);
  sigemptyset(&host.caught);
  auto catchWith = [&](int number, void (*handler)(int, siginfo_t*, void*)) {
    InstallHandler(number, handler);
    sigaddset(&host.caught, number);
  };
  // Every signal whose default action ends the process, real-time ones too.
  for (int number = 1; number < NSIG; ++number) {
    bool realTime = number >= SIGRTMIN && number <= SIGRTMAX;
    if (number >= 32 && !realTime) continue;            // kept by the C library for its own use
    if (!IsFatal(number) || IsFault(number)) continue;  // the faults are the crash path's
    struct sigaction now;
    if (sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    catchWith(number, OnSignal);
  }
  for (int number : kStopSignals) catchWith(number, OnSignal);
  catchWith(SIGCONT, OnSignal);
  catchWith(SIGCHLD, OnChild);
  catchWith(SIGWINCH, OnResize);
  sigprocmask(SIG_BLOCK, &host.caught, nullptr);
  // The wait unblocks every signal that is caught, whatever the caller
  // blocked: a launcher that leaves SIGCHLD blocked must not make it deaf.
  host.waitMask = host.startMask;
  for (int number = 1; number < NSIG; ++number)
    if (sigismember(&host.caught, number) == 1) sigdelset(&host.waitMask, number);
}

int WakeUpFd() { return wakePipe[0]; }

void DrainWakeUp() {
  char bytes[64];
  // A read that did not fill the buffer took all there was.
  while (wakePipe[0] >= 0 &&
         read(wakePipe[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
  }
}

bool TakeAnythingNoted() {
  bool was = anythingNoted != 0;
  anythingNoted = 0;
  return was;
}

bool TakeNotedSignal(NotedSignal* noted) {
  int head = queueHead;
  if (head != queueTail) {
    noted->number = queuedNumber[head];
    noted->fromKey = queuedFromKey[head] != 0;
    queueHead = (head + 1) % kQueueLength;
    return true;
  }
  if (overflowFatal != 0) {
    noted->number = overflowFatal;
    noted->fromKey = false;
    overflowFatal = 0;
    return true;
  }
  if (jobSignal != 0) {
    noted->number = jobSignal;
    noted->fromKey = false;
    jobSignal = 0;
    return true;
  }
  return false;
}

bool ContinueNoted() { return jobSignal == SIGCONT; }

bool TakeChildChanged() {
  bool was = childChanged != 0;
  childChanged = 0;
  return was;
}

bool TakeResized() {
  bool was = resized != 0;
  resized = 0;
  return was;
}

}  // namespace posix_host
