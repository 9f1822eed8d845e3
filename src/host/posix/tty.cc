#include "host/posix/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#ifdef __linux__
#include <sys/sysmacros.h>  // major, minor
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/posix/signals.h"
#include "rules/ansi.h"
#include "rules/keys.h"

namespace posix_host {

namespace {

constexpr int64_t kWayOutMs = 1000;  // the longest the way out waits for the terminal
constexpr int64_t kCursorReportWaitMs = 500;
constexpr int64_t kFailedWaitPauseMs = 100;
// kcmp's question whether two descriptors are the same open file.
constexpr int kKcmpFile = 0;
// How long the input is to be quiet after an answer to the cursor question
// when an earlier question's answers may still come late.
constexpr int64_t kLateAnswerQuietMs = 50;
// How long the size is read again when the bottom row answered is not the
// last row of the size read: tmux puts off telling the kernel of changes
// that come quickly one after another for a quarter of a second and more.
constexpr int64_t kSizeSettleMs = 500;
// What a pipe or terminal that says it takes more takes at once: a terminal
// says so while its queue holds less than 256 bytes, a pipe while a page of
// it is free.
constexpr size_t kMayBlockPiece = 256;
// The most output that is held for a terminal that takes none: a few dozen
// runs. Past it, it is given up.
constexpr size_t kUnsentLimit = 65536;

Host* crashHost = nullptr;
volatile sig_atomic_t crashing = 0;

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || \
                           defined(__arm__) || defined(__riscv))
// The kernel's own record of a terminal's modes on these machines: the C
// library's begins the same way, with more control characters after.
struct KernelMode {
  tcflag_t iflag, oflag, cflag, lflag;
  cc_t line;
  cc_t cc[19];
};
#endif

// Sets a mode at once. On Linux with the kernel's record known, that is one
// system call: the C library reads the mode before and after it as well.
void SetMode(const struct termios& mode) {
#ifdef TCSETS
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || \
                           defined(__arm__) || defined(__riscv))
  KernelMode kernel;
  kernel.iflag = mode.c_iflag;
  kernel.oflag = mode.c_oflag;
  kernel.cflag = mode.c_cflag;
  kernel.lflag = mode.c_lflag;
  kernel.line = mode.c_line;
  std::memcpy(kernel.cc, mode.c_cc, sizeof kernel.cc);
  while (ioctl(STDIN_FILENO, TCSETS, &kernel) != 0 && errno == EINTR) {
  }
  return;
#endif
#endif
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

// Whether `fd`, opened by standard output's name, is the same terminal. A
// pseudo-terminal's master is named by its multiplexer, /dev/ptmx (5, 2):
// opening that makes a new terminal, which nobody reads.
bool SameTerminal(int fd) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 && S_ISCHR(a.st_mode) &&
         S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev &&
         !(major(a.st_rdev) == 5 && minor(a.st_rdev) == 2);
}

// A fault of the program itself: the terminal put back with async-signal-safe
// work alone, then the default action. The same signal sent by another
// process is no fault: it is noted as an ending signal.
void OnFault(int number, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0 && info->si_pid != getpid()) {
    NoteSignal(number, info);
    return;
  }
  if (crashing == 0 && crashHost != nullptr) {
    crashing = 1;
    PutTerminalBack(*crashHost, LeavingByCrash);
  }
  signal(number, SIG_DFL);
  raise(number);
}

// Asks the terminal where its cursor is on the way out after a board was
// ended by a signal, and puts back origin mode and the cursor there; where
// the answer cannot be taken, on the bottom row.
void ResetOriginModeInPlace(Host& host, int64_t deadline) {
  // The board had the terminal in the operator's mode, where the answer
  // would be echoed onto the screen and held back until a line end.
  RawMode(host);
  int row = 0, column = 0;
  CursorAnswer answer = AskCursor(host, &row, &column, nullptr, true, deadline);
  if (answer == CursorUnanswered) return;
  if (answer == CursorAnsweredWrongly) row = 9999, column = 1;
  char back[48];
  int n = std::snprintf(back, sizeof back, "\x1B[?6l\x1B[%d;%dH", row, column);
  if (n > 0) WriteAll(host, back, static_cast<size_t>(n), deadline);
}

}  // namespace

void NoteStandardDescriptors(Host& host) {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  for (int fd = 0; fd < 3; ++fd) host.startFlags[fd] = fcntl(fd, F_GETFL);
#if defined(__linux__) && defined(SYS_kcmp)
  // The three are most often one open file, the terminal's: then standard
  // output's flags are all there is to put back.
  pid_t self = getpid();
  for (int fd : {STDIN_FILENO, STDERR_FILENO})
    host.sharesOutput[fd] = syscall(SYS_kcmp, self, self, kKcmpFile, fd, STDOUT_FILENO) == 0;
#endif
  char name[256];
  if (isatty(STDOUT_FILENO) && ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) {
    int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0 && SameTerminal(own)) {
      host.outputFd = own;
      host.ownOutput = true;
    } else if (own >= 0) {
      close(own);
    }
  }
  // Otherwise standard output is written as it is, its flags never changed:
  // others share it (a pipe's other writers, the operator's jobs). Where a
  // write to it could wait (anything but a file), it is written in pieces
  // that it has room for.
  struct stat out;
  host.outputMayBlock =
      !host.ownOutput && !(fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode));
}

bool NoteOperatorMode(Host& host) {
  host.haveOperatorMode = host.inputTerminal && tcgetattr(STDIN_FILENO, &host.operatorMode) == 0;
  return host.haveOperatorMode;
}

void RawMode(const Host& host) {
  if (!host.haveOperatorMode) return;
  struct termios raw = host.operatorMode;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;                            // line ends are written as CR LF already
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);  // Ctrl-C is a key, not a signal
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  SetMode(raw);
}

void OperatorMode(const Host& host) {
  if (host.haveOperatorMode) SetMode(host.operatorMode);
}

void OperatorModeWithoutSignalKeys(const Host& host) {
  if (!host.haveOperatorMode) return;
  struct termios mode = host.operatorMode;
  mode.c_lflag &= ~ISIG;
  SetMode(mode);
}

void RestoreFlags(const Host& host) {
  // Standard output last: the three often share one open file, whose flags
  // are then those of standard output.
  for (int fd : {STDIN_FILENO, STDERR_FILENO, STDOUT_FILENO}) {
    int flags = host.startFlags[fd];
    if (flags >= 0 && !host.sharesOutput[fd] && fcntl(fd, F_GETFL) != flags)
      fcntl(fd, F_SETFL, flags);
  }
}

void GiveTerminalTo(pid_t group) { tcsetpgrp(STDIN_FILENO, group); }

void StopWhileInBackground(const Host& host) {
  if (!host.inputTerminal) return;
  for (;;) {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground <= 0 || foreground == host.ownGroup) return;
    // The parent in another group of the session is what can bring it back.
    pid_t parent = getppid();
    if (getpgid(parent) == host.ownGroup || getsid(parent) != host.session) return;
    struct sigaction stop, caught;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTTOU, &stop, &caught);
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, SIGTTOU);
    sigprocmask(SIG_UNBLOCK, &only, &before);
    raise(SIGTTOU);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTTOU, &caught, nullptr);
  }
}

namespace {

// The descriptors a wait for `what` polls, made again only when it waits for
// something else than the wait before (the countdown's wait is the same
// every second).
void MakePollSet(Host& host, int what) {
  PollSet& p = host.pollSet;
  p = PollSet();
  p.what = what;
  auto add = [&p](int fd, short events) {
    p.fds[p.count] = {fd, events, 0};
    return static_cast<int>(p.count++);
  };
  if (what & (WaitForInput | WaitForHangUp))
    p.in = add(STDIN_FILENO, static_cast<short>(what & WaitForInput ? POLLIN : 0));
  if (what & WaitForOutput) p.out = add(host.outputFd, POLLOUT);
  if ((what & WaitForTimer) && host.timerFd >= 0) p.timer = add(host.timerFd, POLLIN);
  if (WakeUpFd() >= 0) p.wake = add(WakeUpFd(), POLLIN);
}

}  // namespace

Woken Wait(Host& host, int what, int64_t milliseconds) {
  if (host.pollSet.what != what) MakePollSet(host, what);
  PollSet& p = host.pollSet;
  struct timespec limit = {0, 0};
  if (milliseconds >= 0)
    limit = {static_cast<time_t>(milliseconds / 1000),
             static_cast<long>(milliseconds % 1000) * 1000000L};
  // On the way out nothing more is acted on: every signal stays blocked.
  sigset_t all;
  if (host.ending) sigfillset(&all);
  int r = ppoll(p.fds, p.count, milliseconds < 0 ? nullptr : &limit,
                host.ending ? &all : &host.waitMask);
  host.waited = true;
  Woken woken;
  if (r < 0) {
    woken.signal = errno == EINTR;
    if (what & WaitForInput) host.input = InputUnknown;
    if (!woken.signal) {
      // A wait that fails for another reason (no memory for it) is taken as
      // one that timed out, after a pause, so that no caller spins on it.
      int64_t pause =
          milliseconds < 0 || milliseconds > kFailedWaitPauseMs ? kFailedWaitPauseMs : milliseconds;
      struct timespec rest = {0, static_cast<long>(pause) * 1000000L};
      nanosleep(&rest, nullptr);
      woken.timedOut = true;
    }
    return woken;
  }
  woken.timedOut = r == 0;
  if (r == 0) {
    if (what & WaitForInput) host.input = InputEmpty;
    return woken;
  }
  if (p.in >= 0) {
    short got = p.fds[p.in].revents;
    woken.input = (got & POLLIN) != 0;
    woken.inputGone = !woken.input && (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (what & WaitForInput)
      host.input = woken.input ? InputReady : woken.inputGone ? InputGone : InputEmpty;
  }
  if (p.out >= 0) {
    woken.output = (p.fds[p.out].revents & POLLOUT) != 0;
    woken.outputGone = (p.fds[p.out].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  if (p.timer >= 0) woken.timer = (p.fds[p.timer].revents & POLLIN) != 0;
  if (p.wake >= 0 && (p.fds[p.wake].revents & POLLIN)) {
    DrainWakeUp();
    woken.signal = true;
  }
  return woken;
}

namespace {

// WriteNow, made part of Send, the path of every burst.
[[gnu::always_inline]] inline size_t WriteTaken(Host& host, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length && !host.outputGone) {
    size_t piece = length - done;
    if (host.outputMayBlock) {
      // A descriptor that may block takes a piece as small as this at once
      // whenever it says it takes more.
      struct pollfd p = {host.outputFd, POLLOUT, 0};
      if (poll(&p, 1, 0) == 0) break;
      piece = std::min(piece, kMayBlockPiece);
    }
    ssize_t n = write(host.outputFd, bytes + done, piece);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else if (!(n < 0 && errno == EINTR)) {
      host.outputGone = true;  // a terminal that has gone: nothing more can be shown
    }
  }
  return done;
}

}  // namespace

size_t WriteNow(Host& host, const char* bytes, size_t length) {
  return WriteTaken(host, bytes, length);
}

void Send(Host& host, const char* bytes, size_t length) {
  if (host.outputLost || host.outputGone) return;  // drawn again once it takes output
  if (host.unsent.empty()) {
    size_t done = WriteTaken(host, bytes, length);
    if (done == length) return;
    host.unsent.assign(bytes + done, length - done);
  } else {
    host.unsent.append(bytes, length);
    host.unsent.erase(0, WriteNow(host, host.unsent.data(), host.unsent.size()));
  }
  if (host.unsent.size() > kUnsentLimit) GiveUpUnsent(host);
}

void SendUnsent(Host& host) {
  if (!host.unsent.empty())
    host.unsent.erase(0, WriteNow(host, host.unsent.data(), host.unsent.size()));
}

bool DrainUnsent(Host& host, int64_t deadline) {
  SendUnsent(host);
  for (int64_t left; !host.unsent.empty() && !host.outputGone &&
                     (left = deadline - MonotonicMilliseconds()) > 0;) {
    Woken woken = Wait(host, WaitForOutput, left);
    if (woken.outputGone) host.outputGone = true;
    if (woken.output) SendUnsent(host);
  }
  if (host.unsent.empty()) return true;
  GiveUpUnsent(host);
  return false;
}

void GiveUpUnsent(Host& host) {
  host.unsent.clear();
  host.nextWrite.clear();
  // A plain stream just goes on with what comes next.
  host.outputLost = host.outputTerminal && !host.outputGone;
}

bool TakesOutputAgain(Host& host) {
  if (!host.outputLost) return false;
  struct pollfd p = {host.outputFd, POLLOUT, 0};
  if (poll(&p, 1, 0) != 1) return false;
  if (!(p.revents & POLLOUT)) {
    host.outputGone = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    host.outputLost = !host.outputGone;
    return false;
  }
  host.outputLost = false;
  // Its last bytes may have stopped inside an escape sequence: CAN ends it.
  // The pen and the region are not known.
  host.nextWrite.assign(1, '\x18');
  host.pen.colour = -1;
  host.pen.regionSet = false;
  return true;
}

bool WriteAll(Host& host, const char* bytes, size_t length, int64_t deadline) {
  if (deadline == 0) deadline = MonotonicMilliseconds() + kWayOutMs;
  for (size_t done = 0;;) {
    done += WriteNow(host, bytes + done, length - done);
    if (done == length) return true;
    int64_t left = deadline - MonotonicMilliseconds();
    if (host.outputGone || left <= 0 || Wait(host, WaitForOutput, left).outputGone) return false;
  }
}

namespace {

// Whether the row the terminal gave for the bottom row is the last row of
// its size. During a change of size a terminal (tmux) may answer from its
// new size before the kernel has it: the size is read again for a moment,
// and an answer that the new size then agrees with is right. The change is
// then taken as one, so that the cursor is asked for again at that size.
bool BottomRowAgrees(Host& host, int bottomRow) {
  int64_t until = MonotonicMilliseconds() + kSizeSettleMs;
  for (int rows = -1;;) {
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return true;
    if (size.ws_row == bottomRow) {
      if (rows >= 0) host.resized = true;
      return true;
    }
    if (rows < 0) rows = size.ws_row;
    if (host.ending || MonotonicMilliseconds() >= until) return false;
    struct timespec pause = {0, 10000000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

CursorAnswer AskCursor(Host& host, int* row, int* column, std::string* typed, bool bottomRowToo,
                       int64_t until) {
  if (!host.inputTerminal || !host.outputTerminal) return CursorUnanswered;
  // The first question also asks what terminal this is: GNU screen keeps a
  // row's flag of going on in the next through an erase of the row, so rows
  // are made anew there by deleting them. Its answer comes before the
  // cursor's; a terminal that does not answer it is taken as not screen.
  std::string question = host.askedKind ? "\x1B[6n" : "\x1B[>c\x1B[6n";
  // After a board the terminal may still be in origin mode, in which kitty
  // names row 1 whatever the cursor's row. The cursor is asked for once more
  // from the bottom row (saved and put back around it): an answer there that
  // is not the bottom row's number shows the first one wrong too, unless the
  // size read again agrees with it (BottomRowAgrees).
  if (bottomRowToo)
    question +=
        "\x1B"
        "7\x1B[9999B\x1B[6n\x1B"
        "8";
  bool asksKind = !host.askedKind;
  host.askedKind = true;
  int64_t deadline = MonotonicMilliseconds() + kCursorReportWaitMs;
  if (until != 0) deadline = std::min(deadline, until);
  if (host.ending) {
    WriteAll(host, question.data(), question.size(), until);
  } else {
    // The question goes after the output the terminal has not taken yet,
    // which it has until the question's own time is up to take: what it
    // has not taken by then is given up, to be drawn again from the model
    // once it takes output again, and the question is not asked.
    if (!DrainUnsent(host, deadline) || host.outputLost || host.outputGone) return CursorUnanswered;
    host.nextWrite += question;
    Send(host, host.nextWrite.data(), host.nextWrite.size());
    host.nextWrite.clear();
  }
  std::string bytes;
  int wanted = bottomRowToo ? 2 : 1, answers = 0;
  int bottomRow = 0, bottomColumn = 0;
  InputKnown after = InputUnknown;
  // After a question whose answers did not come in time, they may still come,
  // before those of this one, since a terminal answers in turn: the answers
  // that come until the input has been quiet a moment are read, and the last
  // taken.
  bool takeLast = host.answersMayBeLate;
  int64_t quietUntil = 0;
  for (;;) {
    int64_t now = MonotonicMilliseconds();
    int64_t left = std::min(deadline, quietUntil == 0 ? deadline : quietUntil) - now;
    if (left <= 0) break;
    Woken woken = Wait(host, WaitForInput, left);
    if (woken.inputGone) break;
    if (!woken.input) continue;  // a signal ended the wait, or the time is up
    char buffer[256];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    for (int r = 0, c = 0; TakeCursorReport(bytes, &r, &c);) {
      if (answers == wanted) {
        // A later answer: the ones before it were late ones.
        *row = bottomRow, *column = bottomColumn;
        if (wanted == 1) *row = r, *column = c;
        answers = wanted - 1;
      }
      if (answers == 0) *row = r, *column = c;
      if (answers == 1) bottomRow = r, bottomColumn = c;
      ++answers;
      if (answers == wanted && !takeLast) break;
    }
    if (answers == wanted) {
      // A read that did not fill the buffer took all there was.
      if (static_cast<size_t>(n) < sizeof buffer) after = InputEmpty;
      if (!takeLast) break;
      quietUntil = MonotonicMilliseconds() + kLateAnswerQuietMs;
    }
  }
  host.answersMayBeLate = answers < wanted;
  int kind = 0, version = 0;
  if (asksKind && TakeSecondaryAttributes(bytes, &kind, &version)) {
    host.pen.renewsByDeleting = kind == 83;
    host.countsCursorBeforeScrolling = kind == 1 && version >= 4000 && version < 5000;
  }
  if (typed) typed->append(bytes);
  host.input = after;
  if (answers == 0) return CursorUnanswered;
  if (answers == 2 && !BottomRowAgrees(host, bottomRow)) return CursorAnsweredWrongly;
  return CursorAnswered;
}

void TakeTerminal(const Host& host) {
  RestoreFlags(host);
  RawMode(host);
}

void PutTerminalBack(Host& host, Leaving how) {
  // A fault while a board runs leaves the terminal to the board, which has it.
  if (how == LeavingByCrash && host.board.pid > 0) return;
  bool wasEnding = host.ending;
  host.ending = true;  // the writes below wait a bounded time and act on nothing
  int64_t deadline = MonotonicMilliseconds() + kWayOutMs;
  // The terminal is touched only from the foreground: a program in the
  // background left it to the shell already, and is never stopped on its
  // way out.
  bool ours = true;
  if (host.inputTerminal) {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    // A board that still has the foreground gives it back first.
    if (host.board.pid > 0 && host.board.jobControl && foreground == host.board.pid) {
      GiveTerminalTo(host.ownGroup);
      foreground = host.ownGroup;
    }
    // Not its controlling terminal (-1): no foreground to keep to.
    ours = foreground == host.ownGroup || foreground < 0;
    // Output a board suspended would stall every write.
    if (ours) tcflow(STDIN_FILENO, TCOON);
  }
  if (how != LeavingByCrash) host.nextWrite.clear();  // the modes are put back here in any case
  if (ours && host.outputTerminal) {
    // What the terminal has not taken yet goes first; after output that was
    // given up, the handing back that went with it.
    if (how != LeavingByCrash && !host.unsent.empty()) {
      WriteAll(host, host.unsent.data(), host.unsent.size(), deadline);
      host.unsent.clear();
    }
    if (host.outputLost) {
      WriteAll(host, "\x18", 1, deadline);
      if (how == LeavingAtEnd)
        WriteAll(host, kReleaseSequence, sizeof kReleaseSequence - 1, deadline);
    }
  }
  if (ours && host.outputTerminal && how != LeavingAtEnd) {
    if (how != LeavingToStop)
      WriteAll(host, kModeResetSequence, sizeof kModeResetSequence - 1, deadline);
    if (how == LeavingBySignal && host.boardInterrupted) ResetOriginModeInPlace(host, deadline);
    WriteAll(host, kReleaseSequence, sizeof kReleaseSequence - 1, deadline);
  }
  if (ours) OperatorMode(host);
  RestoreFlags(host);
  if (how == LeavingToStop) host.ending = wasEnding;
}

void EndBySignal(Host& host, int number) {
  PutTerminalBack(host, LeavingBySignal);
  signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
  _exit(128 + number);
}

void StopUnlessContinued() {
  // A continue sent from now on is pending, since SIGCONT is blocked here.
  // SIGSTOP, not the stop signal itself: the kernel drops a terminal stop
  // sent to an orphaned process group. A continue sent between the look and
  // the stop is lost: nothing but the two calls stands between them.
  sigset_t pending;
  if (!ContinueNoted() && sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT))
    kill(getpid(), SIGSTOP);
}

void StopHere(Host& host) {
  PutTerminalBack(host, LeavingToStop);
  StopUnlessContinued();
}

void InstallCrashPath(Host& host) {
  crashHost = &host;
  for (int number = 1; number < 32; ++number)
    if (IsFault(number)) InstallHandler(number, OnFault);
}

int64_t MonotonicMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace posix_host
