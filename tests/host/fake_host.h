// The scripted host that tests link in place of the POSIX one: a terminal
// read back through libvterm, a clock that moves only when the program
// waits, keys at set times, and board-program runs that do what a test says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rules/ansi.h"
#include "rules/keys.h"
#include "vterm_screen.h"

// Thrown where the program would end the process, with its exit status.
struct ProgramEnded {
  int status = 0;
};
// Thrown when the program waits past the end of the script.
struct ScriptEnded {};

struct FakeRun {
  std::string output;      // what the board program writes to the terminal
  int64_t durationMs = 0;  // how long it runs
  int failure = 0;         // an error number: the interpreter did not start
};

struct FakeHost {
  bool inputIsTerminal = true;
  bool outputIsTerminal = true;
  bool utf8 = true;
  bool answersCursor = true;
  bool parksCursor = false;  // parks the cursor between bursts, as the POSIX host does
  bool countsCursorBeforeScrolling = false;  // answers as kitty, see HostCursorReport
  int rows = 25;
  int columns = 80;
  int64_t now = 0;             // milliseconds since midnight of the first day
  int64_t endsAt = INT64_MAX;  // a wait past this ends the script
  // The clock is set (NTP, a sysop's date -s) by `stepBy` milliseconds once
  // it reaches `stepAt`; `endsAt` moves with it.
  int64_t stepAt = -1;
  int64_t stepBy = 0;
  struct Key {
    int64_t at;
    std::string bytes;
  };
  std::vector<Key> keys;   // in time order; taken from the front
  bool inputEnds = false;  // the end of input after the last key
  // Bytes that come while the cursor is asked for, taken in with its answer.
  std::string typedDuringQuestion;
  // Sizes the terminal takes while the next cursor question is out, as a
  // window being dragged does: one it takes before it answers (the answer
  // is from that size, which the program has not read yet), and one it takes
  // right after, before the program's next bytes come. Each says so, as
  // ResizeFake does; rows 0: none.
  struct Size {
    int rows = 0;
    int columns = 0;
  };
  Size sizeBeforeAnswer, sizeAfterAnswer;
  KeyBytes typed;             // bytes that have come, not yet taken as keys
  std::vector<FakeRun> runs;  // taken from the front; a run is empty when none is left
  std::vector<std::vector<std::string>> commands;  // what was run
  std::vector<int64_t> runTimes;                   // and when it started
  std::vector<std::string> environment = {"PATH=/bin"};
  std::string written;  // every byte the program wrote
  std::unique_ptr<TerminalScreen> screen;
  int waits = 0;       // calls that waited for input or time
  int changes = 0;     // HostChange bits the program has not taken yet
  AnsiPen pen;         // what the terminal's pen has
  int endStatus = -1;  // the exit status the program ended with; -1 while it runs
};

// Makes a new host for the next test, with a blank 25x80 terminal.
FakeHost& ResetFakeHost();
FakeHost& Fake();
// The terminal changes its size, as a window that is resized, and says so.
void ResizeFake(int rows, int columns);

// Sets the clock: milliseconds since midnight.
inline int64_t At(int hour, int minute, int second, int ms = 0) {
  return ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
}
