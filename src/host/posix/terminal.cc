// The POSIX host's terminal calls: the start, the size and the cursor, the
// drawing, the input and its waits, the clock, the board's run and the end;
// and the one place where the signals that came are acted on. It owns the
// host's state and hands it to the operations of the floors below (tty,
// signals, board).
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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/posix/board.h"
#include "host/posix/interpreter.h"
#include "host/posix/signals.h"
#include "host/posix/state.h"
#include "host/posix/tty.h"
#include "rules/keys.h"

extern char** environ;

namespace {

using namespace posix_host;  // NOLINT(google-build-using-namespace): the host's own floors

Host host;

constexpr long kSecondsPerDay = 86400;
// How far ahead the local time's offset is looked up at a time: a zone's
// rules change it far less often.
constexpr int64_t kOffsetHorizon = 3600;
// The longest a run waits for the terminal to take the output held for it.
constexpr int64_t kRunWaitsForOutputMs = 250;

// This program's own process group. One not visible here (the program is the
// first of a PID namespace, started from outside it) cannot take the terminal
// back after a run: the program then makes a group of its own and, when the
// terminal's foreground is not visible either, takes the terminal for it.
void TakeOwnGroup() {
  host.self = getpid();
  host.session = getsid(0);
  host.ownGroup = getpgrp();
  if (host.ownGroup != 0) return;
  setpgid(0, 0);
  host.ownGroup = getpgrp();
  if (host.inputTerminal && tcgetpgrp(STDIN_FILENO) <= 0) GiveTerminalTo(host.ownGroup);
}

void ActOnSignals();

// Ends the program by an ending signal. A run is ended first: the signal
// goes to every process of it, a stopped one is continued so that it can act
// on it, and the program waits until no part of the board is left running.
[[noreturn]] void EndProgramBySignal(int number) {
  host.ending = true;
  if (host.board.pid > 0) {
    SignalRun(host, number);
    SignalRun(host, SIGCONT);
    WaitForRunToGo(host);
    host.boardInterrupted = true;
  }
  EndBySignal(host, number);
}

// A stop from outside: passed on to a running board, whose terminal it is,
// and the program stops with it; otherwise the terminal is handed back
// first. The continue is acted on when it comes (Continued).
void StopForOutside(int number) {
  if (host.board.pid > 0) {
    kill(host.board.target, number);
    host.board.stopPassedOn = true;
    StopUnlessContinued();
  } else {
    StopHere(host);
    // Continued, or the stop cancelled by a continue that came first: the
    // terminal is in the operator's mode, and a cursor question asked before
    // the continue is acted on would find its answer held back for a line
    // end and echoed onto the screen. Raw mode is set again at once, in the
    // foreground (bg continues it in the background).
    StopWhileInBackground(host);
    TakeTerminal(host);
  }
  // Continued, or the stop cancelled: the continue, pending since SIGCONT is
  // blocked, is noted now and acted on next.
  Wait(host, 0, 0);
}

// Continued: during a run, the board gets the terminal back when this
// program is continued in the foreground (by a job-control shell's fg), and
// is continued with it, as it is after a stop that was passed on; otherwise
// the terminal is taken again, to be drawn anew.
void AfterContinue() {
  BoardRun& b = host.board;
  if (b.pid <= 0) {
    StopWhileInBackground(host);
    TakeTerminal(host);
    host.continued = true;
    host.input = InputUnknown;
    return;
  }
  bool foreground = b.jobControl && tcgetpgrp(STDIN_FILENO) == host.ownGroup;
  if (foreground) GiveTerminalTo(b.pid);
  if (foreground || b.stopPassedOn) {
    b.stopPassedOn = false;
    b.waitsForForeground = false;
    kill(b.target, SIGCONT);
  } else if (b.waitsForForeground) {
    StopUnlessContinued();  // still in the background: stopped again
    Wait(host, 0, 0);
  }
}

// Acts on what the handlers noted, in the order it came: a key's signal goes
// to a running board, an ending signal ends the program, a stop stops it
// unless a continue came after it, a continue takes the terminal again.
// Kept out of line, so that the check before it, on every pass, stays small
// enough to be inlined where it is made.
[[gnu::noinline]] void ActOnNotedSignals();

void ActOnSignals() {
  if (!host.ending && host.waited) ActOnNotedSignals();
}

void ActOnNotedSignals() {
  host.waited = false;
  if (!TakeAnythingNoted()) return;
  if (TakeChildChanged()) ReapAndLookAtChildren(host);
  if (TakeResized()) host.resized = true;
  NotedSignal noted;
  while (TakeNotedSignal(&noted)) {
    int number = noted.number;
    if (noted.fromKey) {
      // Meant for the board, which gets it; a board stopped by Ctrl-Z is
      // continued at once, whichever of its processes the stop caught.
      if (host.board.pid > 0) {
        kill(host.board.target, number);
        if (number == SIGTSTP) kill(host.board.target, SIGCONT);
      }
    } else if (IsFatal(number)) {
      EndProgramBySignal(number);
    } else if (IsStop(number)) {
      host.foregroundKnown = false;
      if (!ContinueNoted()) StopForOutside(number);
    } else if (number == SIGCONT) {
      host.foregroundKnown = false;
      AfterContinue();
    }
  }
}

// Writes what is held, then `bytes`, as far as the terminal takes them now;
// the rest is held for later (Send).
void WriteOut(const char* bytes, size_t length) {
  if (host.nextWrite.empty()) {
    Send(host, bytes, length);
    return;
  }
  host.nextWrite.append(bytes, length);
  Send(host, host.nextWrite.data(), host.nextWrite.size());
  host.nextWrite.clear();
}

// The countdown's waits also wait for the terminal to take output held for
// it, or to take output again after it was given up.
int WaitsForOutput() {
  return (!host.unsent.empty() || host.outputLost) && !host.outputGone ? WaitForOutput : 0;
}

void AfterCountdownWait(Woken woken) {
  if (woken.outputGone) host.outputGone = true;
  if (woken.output) SendUnsent(host);
  ActOnSignals();
}

// The end of standard input. A terminal's is its hang-up, which ends the
// program as the hang-up's SIGHUP does, at any moment alike (during a run
// too): by the signal, with no exit handlers run that could race with the
// SIGHUP and SIGCONT that the kernel sends the session at a hang-up.
// What a read of the terminal's input got: nothing yet, one byte, or the
// end of the input.
enum ByteRead { NoByte, OneByte, NoMoreBytes };

ByteRead InputEnded() {
  if (host.inputTerminal) EndProgramBySignal(SIGHUP);
  return NoMoreBytes;
}

// The offset of local time from UTC at `t`.
long OffsetAt(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// Learns the local time's offset at `now` and until when it holds: the next
// change within the horizon, found by bisection, or the horizon itself.
void LearnOffset(time_t now) {
  host.utcOffset = OffsetAt(now);
  host.offsetFrom = now;
  time_t until = now + kOffsetHorizon;
  if (OffsetAt(until) != host.utcOffset) {
    time_t same = now;  // the offset still holds here; it has changed at `until`
    while (until - same > 1) {
      time_t middle = same + (until - same) / 2;
      (OffsetAt(middle) == host.utcOffset ? same : until) = middle;
    }
  }
  host.offsetUntil = until;
}

// Learns where the local day that holds `now` began, in UTC seconds, and for
// how long that holds: to the day's end, or to the next change of the
// offset, whichever comes first.
void LearnDay(time_t now) {
  if (now < host.offsetFrom || now >= host.offsetUntil) LearnOffset(now);
  long local = static_cast<long>((now + host.utcOffset) % kSecondsPerDay);
  if (local < 0) local += kSecondsPerDay;
  host.dayStart = now - local;
  host.dayFrom = std::max<int64_t>(host.dayStart, host.offsetFrom);
  host.dayUntil = std::min<int64_t>(host.dayStart + kSecondsPerDay, host.offsetUntil);
}

}  // namespace

std::vector<std::string> HostArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

HostStartState HostStart() {
  NoteStandardDescriptors(host);
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const char* term = std::getenv("TERM");
  host.inputTerminal = isatty(STDIN_FILENO) != 0;
  host.outputTerminal = isatty(STDOUT_FILENO) != 0 && !(term && std::strcmp(term, "dumb") == 0);
  InstallSignalHandlers(host);
#ifdef __linux__
  host.timerFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  // Every descendant of a board that is orphaned becomes this program's
  // child, to be reaped (as PID 1 of a namespace it is anyway).
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  InstallCrashPath(host);
  TakeOwnGroup();
  // Started as `taviko ... &`, it stops before it touches the terminal, and
  // goes on once the shell brings it to the foreground.
  StopWhileInBackground(host);
  NoteOperatorMode(host);
  TakeTerminal(host);
  host.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  HostStartState state;
  state.inputIsTerminal = host.inputTerminal;
  state.outputIsTerminal = host.outputTerminal;
  state.cursorParks = host.outputTerminal;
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

bool HostCursorReport(TakeOverReason why, int lineRowsBelow, int* row, int* column) {
  // After a board, and after a change of size, the bottom row is asked for
  // too: its answer is checked against the size (see AskCursor).
  bool bottomRowToo = why == TakeOverAfterChild || why == TakeOverAfterResize;
  // Keys typed meanwhile are kept with the bytes not yet taken as keys.
  bool answered = AskCursor(host, row, column, &host.keys.bytes, bottomRowToo) == CursorAnswered;
  ActOnSignals();
  // kitty, after a narrowing that moved rows up into its history to make room
  // for the rest of the cursor's line, leaves the cursor on the row it had
  // before the move (docs/terminals.md): it is put on the line's first row.
  int rows = 0, columns = 0;
  if (answered && lineRowsBelow > 0 && host.countsCursorBeforeScrolling &&
      HostTerminalSize(&rows, &columns)) {
    int first = RowOfLineMovedUp(*row, lineRowsBelow, rows);
    if (first != *row) {
      char cursor[24];
      int n = snprintf(cursor, sizeof cursor, "\x1B[%d;1H", first);
      WriteOut(cursor, static_cast<size_t>(n));
      *row = first;
    }
  }
  return answered;
}

int HostTakeChanges() {
  ActOnSignals();
  int taken = 0;
  if (host.outputLost && TakesOutputAgain(host)) taken |= HostChangeOutputLost;
  if (host.continued) taken |= HostChangeContinued;
  if (host.resized) taken |= HostChangeSize;
  host.continued = host.resized = false;
  return taken;
}

void HostDraw(const std::vector<DrawOp>& ops) {
  // The modes put back after a run are followed by the cursor question: the
  // two go out in one write.
  if (!ops.empty() && ops.back().kind == DrawResetModes) {
    AppendAnsiBytes(host.nextWrite, ops, host.utf8, host.pen);
    return;
  }
  // The burst's room is kept from one burst to the next: it only grows.
  size_t room = AnsiRoom(ops);
  if (host.burst.size() < room) host.burst.resize(room);
  char* end = WriteAnsiBytes(host.burst.data(), ops, host.utf8, host.pen);
  WriteOut(host.burst.data(), static_cast<size_t>(end - host.burst.data()));
}

namespace {

// Appends the next byte of the terminal's input that has come, never waiting.
ByteRead ReadInputByte(std::string* into) {
  if (host.input == InputUnknown) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n < 0) return NoByte;
    host.input = n == 0 ? InputEmpty : (p.revents & POLLIN) ? InputReady : InputGone;
  }
  if (host.input == InputEmpty) return NoByte;
  if (host.input == InputGone) return InputEnded();
  // One byte a read, no more than the key being read needs: what is typed
  // after the key that ends the program stays in the terminal for the shell.
  char byte;
  ssize_t n = read(STDIN_FILENO, &byte, 1);
  if (n > 0) {
    into->push_back(byte);
    host.input = InputUnknown;
    return OneByte;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    host.input = errno == EAGAIN ? InputEmpty : InputUnknown;
    return NoByte;
  }
  // A read from the background fails so: that is not the end of the input,
  // unless no shell can bring the program back.
  if (n < 0 && errno == EIO && host.inputTerminal && tcgetpgrp(STDIN_FILENO) != host.ownGroup) {
    StopWhileInBackground(host);
    if (tcgetpgrp(STDIN_FILENO) == host.ownGroup) {
      host.input = InputUnknown;
      return NoByte;
    }
  }
  return InputEnded();
}

// Waits for the next byte of standard input; -1 at its end.
int ReadByteWaiting() {
  for (;;) {
    if (host.input != InputReady && host.input != InputGone) {
      Woken woken = Wait(host, WaitForInput, -1);
      ActOnSignals();
      if (!woken.input && !woken.inputGone) continue;
    }
    unsigned char byte;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    host.input = InputUnknown;
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

// Waits until input comes or `nanoseconds` have passed (-1: no limit).
void WaitInput(int64_t nanoseconds) {
  AfterCountdownWait(Wait(host, WaitForInput | WaitsForOutput(),
                          nanoseconds < 0 ? -1 : (nanoseconds + 999999) / 1000000));
}

// Waits until input comes or the next whole second of the clock begins.
void WaitInputToNextSecond() {
#ifdef __linux__
  // The second after the clock's last reading, which the pass that waits
  // has just made: a second that began since then fires the timer at once.
  struct itimerspec next;
  next.it_interval.tv_sec = next.it_interval.tv_nsec = next.it_value.tv_nsec = 0;
  next.it_value.tv_sec = host.lastClockSecond + 1;
  // A clock set back (or forward) ends the wait at once, rather than after
  // as many seconds as it was stepped: the next pass ticks and sets the timer
  // anew.
  if (host.timerFd >= 0 &&
      timerfd_settime(host.timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &next, nullptr) ==
          0) {
    AfterCountdownWait(Wait(host, WaitForInput | WaitForTimer | WaitsForOutput(), -1));
    return;
  }
#endif
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  AfterCountdownWait(
      Wait(host, WaitForInput | WaitsForOutput(), (1000000000L - now.tv_nsec + 999999) / 1000000));
}

}  // namespace

namespace {

// A key's bytes read and taken, once there may be some to read.
[[gnu::noinline]] HostKey ReadKey(std::string* key) {
  if (!host.inputTerminal) {
    int byte = ReadByteWaiting();
    if (byte < 0) return HostKeysEnded;
    key->assign(1, static_cast<char>(byte));
    return HostKeyTyped;
  }
  // Bytes are read, one at a time, until they make a whole key or no more
  // have come: none is read beyond the key.
  KeyBytes& k = host.keys;
  while (!BeginsWithWholeKey(k.bytes)) {
    ByteRead read = ReadInputByte(&k.bytes);
    if (read == NoMoreBytes) return HostKeysEnded;
    if (read == NoByte) break;
  }
  if (k.bytes.empty()) return HostNoKey;
  // A key of one byte needs no clock: only a sequence's start waits.
  int64_t now = IsOneByteKey(k.bytes[0]) ? 0 : MonotonicMilliseconds();
  return TakeKey(k, now, key) == KeyComplete ? HostKeyTyped : HostNoKey;
}

}  // namespace

HostKey HostReadKey(std::string* key) {
  // What nearly every pass finds: nothing has come since the last look, and
  // no key is begun. The check is small enough to be made where the key is
  // asked for; the reading is out of line.
  if (host.input == InputEmpty && host.keys.bytes.empty() && host.inputTerminal) return HostNoKey;
  return ReadKey(key);
}

void HostWaitKeyOrNextSecond() {
  if (host.keys.bytes.empty()) {
    WaitInputToNextSecond();
    return;
  }
  // The rest of a sequence, for as long as it may take to come.
  int64_t left = KeyWaitMs(host.keys, MonotonicMilliseconds());
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (left > 0) WaitInput(std::min<int64_t>(left * 1000000, 1000000000L - now.tv_nsec));
}

void HostWaitKey() {
  int64_t left = KeyWaitMs(host.keys, MonotonicMilliseconds());
  if (left != 0) WaitInput(left < 0 ? -1 : left * 1000000);
}

void HostPauseAndDiscardInput(int milliseconds) {
  int64_t deadline = MonotonicMilliseconds() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = deadline - MonotonicMilliseconds()) {
    Wait(host, 0, left);
    ActOnSignals();
  }
  if (host.inputTerminal) tcflush(STDIN_FILENO, TCIFLUSH);
  host.input = InputUnknown;
  host.keys = KeyBytes();
}

HostTime HostClock() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  host.lastClockSecond = ts.tv_sec;
  if (ts.tv_sec < host.dayFrom || ts.tv_sec >= host.dayUntil) LearnDay(ts.tv_sec);
  HostTime t;
  t.secondOfDay = static_cast<int>(ts.tv_sec - host.dayStart);
  t.nanosecond = ts.tv_nsec;
  return t;
}

int64_t HostMonotonicMilliseconds() { return MonotonicMilliseconds(); }

std::vector<std::string> HostInterpreterCommand(const std::string& commandLine) {
  return InterpreterArguments(InterpreterOf(environ), commandLine);
}

HostRun HostRunChild(const std::vector<std::string>& arguments) {
  ActOnSignals();
  // A run waits for the terminal a moment at most: what it has not taken
  // then is given up, so that none of it comes after what the board writes.
  DrainUnsent(host, MonotonicMilliseconds() + kRunWaitsForOutputMs);
  int failure = StartRun(host, arguments);
  // The board is waited for in the one wait: its end comes as SIGCHLD. The
  // terminal is watched for a hang-up, which is acted on as a SIGHUP would
  // be, whether or not the kernel sent this program one (when it is not the
  // session leader only the board's group and the leader get it). Once a
  // second the run is looked at for a process stopped on its own.
  // A wait that times out looks at the board too, so that a SIGCHLD that
  // never comes (blocked by a launcher, lost) never leaves it waiting.
  while (host.board.pid > 0 && !host.board.ended) {
    Woken woken = Wait(host, host.inputTerminal ? WaitForHangUp : 0, 1000);
    if (woken.inputGone) EndProgramBySignal(SIGHUP);
    ActOnSignals();
    if (woken.timedOut) {
      ReapAndLookAtChildren(host);
      ContinueStoppedMembers(host);
    }
  }
  TakeTerminalBack(host);
  ActOnSignals();
  if (failure == 0) return HostRunDone;
  return failure == ENOMEM || failure == EAGAIN ? HostRunOutOfMemory : HostRunNotStarted;
}

void HostEnd(int status) {
  PutTerminalBack(host, LeavingAtEnd);
  std::exit(status);
}
