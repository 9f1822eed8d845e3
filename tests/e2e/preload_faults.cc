// Preloaded into the program by the end-to-end tests (LD_PRELOAD) to make a
// fault of the system happen on purpose:
//   TAVIKO_TCSETATTR_EINTR_AT=N  the Nth tcsetattr fails once with EINTR, as a
//                                call that a signal interrupted does;
//   TAVIKO_CRASH_FILE=PATH       once PATH exists, the next reading of the
//                                real-time clock faults, once (SIGSEGV);
//   TAVIKO_FROZEN_OUTPUT=1       tcflow does nothing: the terminal takes no
//                                output once it is suspended, as one whose
//                                reader has gone;
//   TAVIKO_PPOLL_ENOMEM=1        every ppoll fails with ENOMEM;
//   TAVIKO_SLOW_START_MS=N       the program goes on N ms after each child it
//                                makes by vfork, as a program the system
//                                gives no turn for that long; taken out of
//                                the environment its children get.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int calls = 0;
bool crashed = false;
long slowStartMs = 0;

__attribute__((constructor)) void TakeSlowStart() {
  if (const char* ms = std::getenv("TAVIKO_SLOW_START_MS")) slowStartMs = std::atol(ms);
  unsetenv("TAVIKO_SLOW_START_MS");
}

void GoOnLate() {
  struct timespec pause = {slowStartMs / 1000, (slowStartMs % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" int tcsetattr(int fd, int when, const struct termios* mode) {
  static auto real = Next<int (*)(int, int, const struct termios*)>("tcsetattr");
  const char* at = std::getenv("TAVIKO_TCSETATTR_EINTR_AT");
  if (at && ++calls == std::atoi(at)) {
    errno = EINTR;
    return -1;
  }
  return real(fd, when, mode);
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
  static auto real = Next<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  const char* file = std::getenv("TAVIKO_CRASH_FILE");
  if (clock == CLOCK_REALTIME && file && !crashed && access(file, F_OK) == 0) {
    crashed = true;
    raise(SIGSEGV);
  }
  return real(clock, ts);
}

extern "C" int tcflow(int fd, int action) {
  static auto real = Next<int (*)(int, int)>("tcflow");
  if (std::getenv("TAVIKO_FROZEN_OUTPUT")) return 0;
  return real(fd, action);
}

extern "C" int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* limit,
                     const sigset_t* mask) {
  static auto real =
      Next<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll");
  if (std::getenv("TAVIKO_PPOLL_ENOMEM")) {
    errno = ENOMEM;
    return -1;
  }
  return real(fds, n, limit, mask);
}

// Every vfork is made a fork, which a vfork may be, so that this program can
// go on late while the child runs on: the child's memory is its own. (A
// wrapper cannot call the real vfork: the child would return from the frame
// that the program then returns from again.)
extern "C" pid_t vfork() {
  static auto real = Next<pid_t (*)()>("fork");
  pid_t pid = real();
  if (pid > 0 && slowStartMs > 0) GoOnLate();
  return pid;
}
