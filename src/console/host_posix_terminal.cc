// The POSIX host's terminal calls: the start, the size and the cursor, the
// drawing, the input and its waits, the clock and the end. The board job is
// in host_posix_board.cc; both stand on the floors below (signal state, tty
// primitives, signal actions).
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/timerfd.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/ansi.h"
#include "console/host.h"
#include "console/keys.h"
#include "console/posix_signal_actions.h"
#include "console/posix_signal_state.h"
#include "console/posix_tty.h"

using namespace posix;  // NOLINT(google-build-using-namespace): the host's own floors

namespace {

bool utf8 = false;  // the locale's character set is UTF-8: glyphs in UTF-8
AnsiPen pen;
// A timer on the real-time clock that fires at the next whole second: an
// absolute wake-up, without the slack the kernel gives a relative timeout.
int timerFd = -1;

// This program's own process group. One not visible here (the program is the
// first of a PID namespace, started from outside it) cannot take the terminal
// back after a run: the program then makes a group of its own and, when the
// terminal's foreground is not visible either, takes the terminal for it.
void TakeOwnGroup() {
  ownGroup = getpgrp();
  if (ownGroup != 0) return;
  setpgid(0, 0);
  ownGroup = getpgrp();
  if (inputTerminal && tcgetpgrp(STDIN_FILENO) <= 0) GiveTerminalTo(ownGroup);
}

}  // namespace

std::vector<std::string> HostArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

HostStartState HostStart() {
  NoteStandardDescriptors();
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const char* term = std::getenv("TERM");
  inputTerminal = isatty(STDIN_FILENO) != 0;
  outputTerminal = isatty(STDOUT_FILENO) != 0 && !(term && std::strcmp(term, "dumb") == 0);
  InstallSignalHandlers();
#ifdef __linux__
  timerFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  // Every descendant of a board that is orphaned becomes this program's
  // child, to be reaped (as PID 1 of a namespace it is anyway).
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  InstallCrashHandlers();
  TakeOwnGroup();
  if (NoteOperatorMode()) RawMode();
  HostStartState state;
  state.inputIsTerminal = inputTerminal;
  state.outputIsTerminal = outputTerminal;
  utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  // GNU screen names its session in STY for the programs in its windows.
  const char* session = std::getenv("STY");
  pen.renewsByDeleting = session && *session;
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
  return CursorReport(row, column, typed);
}

int HostTakeChanges() {
  CheckSignal();
  int taken = TakeContinued() ? HostChangeContinued : 0;
  if (resized) {
    resized = 0;
    taken |= HostChangeSize;
  }
  return taken;
}

void HostDraw(const std::vector<DrawOp>& ops) {
  std::string bytes = AnsiBytes(ops, utf8, pen);
  // The modes put back after a run are followed by the cursor question: the
  // two go out in one write.
  if (!ops.empty() && ops.back().kind == DrawResetModes) {
    HoldOutput(bytes);
    return;
  }
  WriteHeldAnd(bytes.data(), bytes.size());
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
  // A clock set back (or forward) ends the wait at once, rather than after
  // as many seconds as it was stepped: the next pass ticks and sets the timer
  // anew.
  if (timerFd >= 0 &&
      timerfd_settime(timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &next, nullptr) == 0) {
    PollInput(-1, timerFd);
    return;
  }
#endif
  PollInput(1000000000L - now.tv_nsec);
}

void HostPauseAndDiscardInput(int milliseconds) {
  struct pollfd p = {WakePipe(), POLLIN, 0};
  poll(&p, WakePipe() >= 0 ? 1 : 0, milliseconds);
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

int64_t HostMonotonicMilliseconds() { return MonotonicMilliseconds(); }

DecodedKey HostDecodeKey(const std::string& input, bool noMoreInput) {
  return DecodeKey(input, noMoreInput);
}

void HostEnd(int status) {
  RestoreMode();
  RestoreFlags();
  std::exit(status);
}
