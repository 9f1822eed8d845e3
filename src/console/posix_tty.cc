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
pid_t ownGroup = 0;

namespace {

struct termios original;
bool haveOriginal = false;
// The file status flags of the standard descriptors as the program found them.
int originalFlags[3] = {-1, -1, -1};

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
  ownGroup = getpgrp();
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

}  // namespace posix
