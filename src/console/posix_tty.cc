#include "console/posix_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "console/posix_signal_state.h"

namespace posix {

bool inputTerminal = false;
bool outputTerminal = false;
bool finishing = false;

namespace {

struct termios original;
bool haveOriginal = false;
// The file status flags of the standard descriptors as the program found them.
int originalFlags[3] = {-1, -1, -1};
// Where the program's own output goes: a terminal's own non-blocking
// descriptor, or standard output.
int outputFd = STDOUT_FILENO;
constexpr int kFinishingStallMs = 1000;

// Waits until the terminal takes more output; false to give up.
bool WaitToWrite() {
  if (!finishing && SignalWaiting()) return false;
  struct pollfd fds[2] = {{outputFd, POLLOUT, 0}, {WakePipe(), POLLIN, 0}};
  int n = poll(fds, finishing ? 1 : 2, finishing ? kFinishingStallMs : -1);
  if (n == 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
  if (n > 0 && (fds[1].revents & POLLIN)) DrainWakePipe();
  return finishing || !SignalWaiting();
}

}  // namespace

void NoteStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  for (int fd = 0; fd < 3; ++fd) originalFlags[fd] = fcntl(fd, F_GETFL);
  char name[256];
  if (isatty(STDOUT_FILENO) && ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) {
    int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) outputFd = own;
  }
}

bool NoteOperatorMode() {
  haveOriginal = inputTerminal && tcgetattr(STDIN_FILENO, &original) == 0;
  return haveOriginal;
}

bool HaveOperatorMode() { return haveOriginal; }

void RawMode() {
  struct termios raw = original;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;                            // line ends are written as CR LF already
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);  // Ctrl-C is a key, not a signal
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
}

void RestoreMode() {
  if (haveOriginal) tcsetattr(STDIN_FILENO, TCSADRAIN, &original);
}

void RestoreFlags() {
  for (int fd = 0; fd < 3; ++fd)
    if (originalFlags[fd] >= 0 && fcntl(fd, F_GETFL) != originalFlags[fd])
      fcntl(fd, F_SETFL, originalFlags[fd]);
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

void WriteRaw(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(outputFd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (!finishing && SignalWaiting()) return;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitToWrite()) return;
    } else {
      return;  // a terminal that has gone: nothing more can be shown
    }
  }
}

}  // namespace posix
