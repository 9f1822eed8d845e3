// The POSIX host's state: one record, owned by terminal.cc and changed only
// by the host's operations, which are handed it. The signal handlers never
// touch it: they only note what came (signals.h).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rules/ansi.h"
#include "rules/keys.h"

namespace posix_host {

// What is known of standard input since the last wait or read. Once a wait
// or a short read has found it empty, reading is not even tried until the
// next wait, so a tick costs one wake-up and one write; once a wait has
// found it ready, it is read without looking again.
enum InputKnown { InputUnknown, InputReady, InputEmpty, InputGone };

// The descriptors of the last wait, kept for the next that waits for the
// same: which WaitFor bits they were made for (-1: none yet), and where
// each descriptor stands among them (-1: not polled).
struct PollSet {
  int what = -1;
  struct pollfd fds[4] = {};
  nfds_t count = 0;
  int in = -1, out = -1, timer = -1, wake = -1;
};

// A process of this program's family, as /proc shows it.
struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = 0;                // R, S, T (stopped), Z (a zombie), ...
  unsigned long long start = 0;  // when it started, in clock ticks since boot
};

// The board program's run: the interpreter and what belongs to it.
struct BoardRun {
  pid_t pid = -1;                   // the interpreter; -1 while no board runs
  bool jobControl = false;          // a group of its own (pid), the terminal's foreground
  pid_t target = 0;                 // where its signals go: -group, or the interpreter alone
  bool stopPassedOn = false;        // a stop from outside was passed on to it
  bool waitsForForeground = false;  // stopped while this program is in the background
  bool ended = false;               // the interpreter has ended and is reaped
  // This program's descendants when the run started: daemons of earlier
  // runs, which do not belong to this one.
  std::vector<Process> earlier;
};

struct Host {
  bool inputTerminal = false;   // standard input is a terminal: raw mode while the program runs
  bool outputTerminal = false;  // standard output is a screen that is drawn on
  // Where the program's own output goes: the terminal opened once more,
  // non-blocking, or standard output as it is, which may block where it is
  // not a file.
  int outputFd = STDOUT_FILENO;
  bool ownOutput = false;
  bool outputMayBlock = false;
  struct termios operatorMode = {};
  bool haveOperatorMode = false;
  int startFlags[3] = {-1, -1, -1};  // the standard descriptors' file status flags at the start
  sigset_t startMask;                // the signal mask the program was started with
  sigset_t caught;                   // the signals that it catches, blocked but in the wait
  sigset_t waitMask;                 // the mask inside the wait: the start's, less `caught`
  pid_t self = 0;                    // this program's process
  pid_t ownGroup = 0;                // the group that takes the terminal back after a run
  pid_t session = 0;                 // the session's leader: a shell, where one started it
  int timerFd = -1;                  // fires at the next whole second of the clock
  bool utf8 = false;                 // glyphs in UTF-8
  AnsiPen pen;
  bool askedKind = false;  // the terminal was asked what kind it is
  // The last cursor question got fewer answers than it asked for in time:
  // they may still come.
  bool answersMayBeLate = false;
  // The terminal answered the kind question as kitty does (1 ; 4000 + its
  // version): see HostCursorReport.
  bool countsCursorBeforeScrolling = false;
  InputKnown input = InputUnknown;
  PollSet pollSet;
  KeyBytes keys;          // bytes read from the terminal, not yet taken as keys
  std::string nextWrite;  // output that goes out with the next write
  // Output that the terminal has not taken yet, held up to a bound; past it
  // given up (`outputLost`) until the terminal takes output again. A write
  // that failed for good: the terminal has gone.
  std::string unsent;
  bool outputLost = false;
  bool outputGone = false;
  std::vector<char> burst;  // room for the bytes of one burst of drawing
  BoardRun board;
  bool childless = false;  // the last reaping found no child left
  // Whether this program's group has the terminal's foreground, where that
  // is known: from taking the terminal back after a run until the next run
  // or a stop.
  bool foreground = false;
  bool foregroundKnown = false;
  // Standard input and error are the same open file as standard output:
  // its file status flags are theirs.
  bool sharesOutput[3] = {false, false, false};
  bool ending = false;  // on the way out: nothing more is acted on
  // A wait has ended since the noted signals were last looked at: only inside
  // the wait can a handler run (or wake it, from outside), so nothing can be
  // noted without one.
  bool waited = false;
  bool continued = false;         // continued since the console last looked
  bool resized = false;           // the size may have changed since the console last looked
  bool boardInterrupted = false;  // a board ended by a signal may have left its modes on
  // The local time's offset from UTC in seconds, good until `offsetUntil`
  // (UTC seconds) when the zone's rules change it next.
  long utcOffset = 0;
  int64_t offsetFrom = 1;
  int64_t offsetUntil = 0;
  // Where the local day began (UTC seconds), good from `dayFrom` until
  // `dayUntil`, so that a tick reads the time of day with a subtraction.
  int64_t dayStart = 0;
  int64_t dayFrom = 1;
  int64_t dayUntil = 0;
  int64_t lastClockSecond = 0;  // the real-time clock's whole second at its last reading
};

}  // namespace posix_host
