#include "console/console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/host.h"
#include "rules/errors.h"
#include "rules/keys.h"
#include "rules/number_form.h"
#include "rules/screen.h"

namespace {

constexpr size_t kLongestCommandLine = 124;
constexpr int kReportPauseMs = 300;
// Changes of size closer together than this are a drag: the current line is
// drawn shorter by kDragColumns until they stop, then drawn whole again. As
// long after the last change, the size has stood still.
constexpr int64_t kDragMs = 400;
constexpr int kDragColumns = 10;

Screen screen;
bool inputTerminal = false;
std::vector<std::string> arguments;
int64_t lastResizeMs = INT64_MIN / 2;  // when the last change of size was taken; long ago
// Whether the host may have a change of the terminal to tell since it was
// last asked: only its calls that wait (a signal is taken only inside a
// wait) and its drawing (which finds output lost) can bring one, so the many
// writes of a pass between them ask once.
bool hostMayHaveChanges = true;

void Flush() {
  ScreenPark(screen);
  if (screen.ops.empty()) return;
  HostDraw(screen.ops);
  hostMayHaveChanges = true;
  screen.ops.clear();
}

// Size of the terminal: the text window is every row but the last. With
// `drawnAgain`, the current row has been drawn at the size it replaces.
// Whether the size read is another than the one before.
bool MeasureScreen(bool drawnAgain = true) {
  int rows = 0, columns = 0;
  if (!HostTerminalSize(&rows, &columns)) return false;
  bool changed = std::max(rows, 2) != screen.rows || columns != screen.terminalColumns;
  screen.rows = std::max(rows, 2);
  if (drawnAgain) screen.drawnColumns = screen.terminalColumns;
  screen.terminalColumns = columns;
  screen.row = std::min(screen.row, screen.rows);
  screen.column = std::min(screen.column, screen.width + 1);
  return changed;
}

// The cursor where the terminal says it is. A terminal that does not answer
// is taken as having its cursor on the bottom row. After a resize or a
// continue only the row is taken; `rowsBefore`: the number of rows the
// model had before the size was read.
void ReadCursor(TakeOverReason reason, int rowsBefore) {
  Flush();
  // A parked cursor stands on the line's first row, whatever the rewrap did.
  // A change of height moves rows up or down; only where the rows stay is
  // the answer checked against the rows the line takes. The host is told
  // those rows at any change of size: a terminal it knows to give such a
  // cursor another row (kitty) has the cursor put on the line's first row.
  bool parked = screen.parked && screen.holdsTerminal;
  bool resized = parked && reason == TakeOverAfterResize;
  bool checked = false;
  int row = 0, column = 0;
  bool answered = false;
  // The terminal may have taken another size while it answered (a drag goes
  // on; an answer below the bottom row of the size read shows it): after a
  // change of size, or such an answer, the size is read again, and where it
  // changed the cursor is asked for again at the new size, a few times at
  // most. Otherwise a change that comes meanwhile is told as any other.
  for (int asked = 0; asked < 3; ++asked) {
    checked = resized && screen.rows == rowsBefore;
    answered =
        HostCursorReport(reason, resized ? ScreenRowsBelowParkedLine(screen) : 0, &row, &column);
    hostMayHaveChanges = true;
    bool sizeMayDiffer = reason == TakeOverAfterResize || row > screen.rows;
    if (!answered || !sizeMayDiffer || !MeasureScreen(false)) break;
  }
  if (!answered) {
    screen.row = screen.rows;
    screen.answeredColumn = 1;
    if (reason == TakeOverStart || reason == TakeOverAfterChild) screen.column = 1;
    return;
  }
  if (reason == TakeOverStart || reason == TakeOverAfterChild) {
    screen.row = std::clamp(row, 1, screen.rows);
    screen.column = std::clamp(column, 1, screen.width + 1);
    return;
  }
  if (reason == TakeOverAfterLostOutput) {
    screen.row = std::clamp(row, 1, screen.rows);
    screen.answeredColumn = column;
    return;
  }
  // The model's column stands; the terminal may have cut it at its edge, or
  // rewrapped the current line onto the rows below its start.
  if (checked) {
    int first = ScreenFirstRowOfParkedLine(screen, row);
    screen.cursorBelowLine = first != row;
    row = first;
  }
  int below = reason == TakeOverAfterResize && !parked ? ScreenRewrappedRows(screen, column) : 0;
  screen.row = std::clamp(row - below, 1, screen.rows);
  screen.wrappedRows = below > 0 || (parked && reason == TakeOverAfterResize)
                           ? ScreenRowsOfRewrappedLine(screen)
                           : 0;
}

// Size and cursor read anew, then the terminal taken over at that cursor:
// at the start, after a child, after a change of size and after a continue.
void TakeOver(TakeOverReason reason) {
  int rows = screen.rows;
  MeasureScreen();
  ReadCursor(reason, rows);
  ScreenTakeOver(screen, reason);
}

// The screen follows what happened to the terminal: it may have changed its
// size, taken output again after it was given up, or been handed back and
// taken again. Kept out of line, so that the check before it, made before
// every write, stays small enough to be inlined there.
[[gnu::noinline]] void TakeTheTerminalsChanges() {
  hostMayHaveChanges = false;
  int changes = HostTakeChanges();
  // The clock is read only while it matters: a poll in the steady state
  // costs nothing more.
  bool timed = (changes & HostChangeSize) || screen.sizeChanging;
  int64_t now = timed ? HostMonotonicMilliseconds() : 0;
  if (changes & HostChangeSize) {
    screen.shortBy = now - lastResizeMs < kDragMs ? kDragColumns : 0;
    screen.sizeChanging = true;
    lastResizeMs = now;
  } else if (screen.sizeChanging && now - lastResizeMs >= kDragMs) {
    screen.sizeChanging = false;  // the size has stood still
  }
  if (changes & HostChangeOutputLost) {
    TakeOver(TakeOverAfterLostOutput);
  } else if (changes & HostChangeContinued) {
    TakeOver(TakeOverAfterContinue);
  } else if (changes & HostChangeSize) {
    TakeOver(TakeOverAfterResize);
  } else if (screen.shortBy > 0 && now - lastResizeMs >= kDragMs) {
    // The drag has stopped: the line is drawn whole again where it stands.
    screen.shortBy = 0;
    TakeOver(TakeOverAfterResize);
  }
}

// Before any output and at every poll: the changes, where the host may have
// any.
void FollowTheTerminal() {
  if (screen.terminal && hostMayHaveChanges) TakeTheTerminalsChanges();
}

// The whole number a float stands for where it is used as a column or a
// colour: rounded to nearest, ties to even; beyond 16 bits is error 6.
int WholeNumber(float value, const void* location) {
  // A whole value in range, as a column or a colour nearly always is, needs
  // no rounding.
  if (value >= -32768.0f && value <= 32767.0f) {
    int cut = static_cast<int>(value);
    if (static_cast<float>(cut) == value) return cut;
  }
  float whole = std::nearbyint(value);
  if (!(whole >= -32768.0f && whole <= 32767.0f)) RaiseError(kOverflow, location);
  return static_cast<int>(whole);
}

[[noreturn]] void OnOutOfMemory() {
  std::set_new_handler(nullptr);  // a failure during the report is the end
  ReportOutOfMemory();
}

// The screen handed back, then the process ended with `status`.
[[noreturn]] void EndWithStatus(int status) {
  ScreenRelease(screen, true);
  Flush();
  HostEnd(status);
}

}  // namespace

void StartConsole(int argc, char** argv) {
  screen = Screen();
  lastResizeMs = INT64_MIN / 2;
  hostMayHaveChanges = true;
  // What standard input and output are is noted before anything is copied,
  // so that running out of memory from here on gets the whole report.
  HostStartState state = HostStart();
  inputTerminal = state.inputIsTerminal;
  screen.terminal = state.outputIsTerminal;
  screen.parks = state.cursorParks;
  // An allocation that fails makes the report at once: with memory that
  // short, even the exception that would carry the failure may not be made.
  std::set_new_handler(OnOutOfMemory);
  if (screen.terminal) TakeOver(TakeOverStart);
  arguments = HostArguments(argc, argv);
}

void WriteText(std::string_view text) {
  FollowTheTerminal();
  ScreenItem(screen, text);
}

void WriteLine(std::string_view text) {
  WriteText(text);
  ScreenLineEnd(screen);
}

void WriteNumber(float number) {
  FollowTheTerminal();
  NumberText room;
  ScreenItem(screen, NumberForm(number, room));
}

void WriteNumberLine(float number) {
  WriteNumber(number);
  ScreenLineEnd(screen);
}

void MoveToColumn(float column) {
  const void* caller = __builtin_return_address(0);
  int whole = WholeNumber(column, caller);
  FollowTheTerminal();
  if (whole < 1 || whole > screen.width) RaiseError(kIllegalFunctionCall, caller);
  ScreenColumn(screen, whole);
}

void SetForeground(float colour) {
  const void* caller = __builtin_return_address(0);
  int whole = WholeNumber(colour, caller);
  if (whole < 0 || whole > 31) RaiseError(kIllegalFunctionCall, caller);
  ScreenColour(screen, whole);
}

void Beep() { ScreenBell(screen); }

Text ReadCommandTail() { return CommandTailOf(arguments); }

Text PollKey() {
  // Input that is not a terminal is waited for: what is drawn goes first.
  if (inputTerminal)
    FollowTheTerminal();
  else
    Flush();
  std::string key;
  HostKey got = HostReadKey(&key);
  hostMayHaveChanges = true;
  if (got == HostKeysEnded) EndProgram();
  // A key while the size is still changing may start a run at once, drawn
  // for the size the terminal has now, which it may not have told yet (tmux
  // tells a height that grows in quick steps late): the terminal is asked
  // where its cursor and its bottom row are first, and the answers are
  // taken once the size agrees with them.
  if (got == HostKeyTyped && screen.terminal && screen.sizeChanging && screen.holdsTerminal)
    TakeOver(TakeOverAfterResize);
  return key;
}

void WaitForKeyOrSecond() {
  Flush();
  HostWaitKeyOrNextSecond();
  hostMayHaveChanges = true;
}

float SecondsOfDay() {
  // (((h x 60 + m) x 60 + s) x 100 + hundredths) / 100, in single precision.
  HostTime t = HostClock();
  long hundredths = t.nanosecond / 10000000L;
  long whole = t.secondOfDay * 100L + hundredths;
  return static_cast<float>(whole) / 100.0f;
}

void RunCommand(const Text& commandLine) {
  const void* caller = __builtin_return_address(0);
  if (commandLine.size() > kLongestCommandLine) RaiseError(kIllegalFunctionCall, caller);
  std::vector<std::string> command = HostInterpreterCommand(commandLine);
  ScreenRelease(screen, false);
  Flush();
  HostRun run = HostRunChild(command);
  hostMayHaveChanges = true;
  if (screen.terminal) {
    // The board program may have moved the cursor, changed the size and
    // left modes of its own on.
    HostTakeChanges();
    ScreenResetModes(screen);
    TakeOver(TakeOverAfterChild);
  }
  if (run != HostRunDone)
    RaiseError(run == HostRunOutOfMemory ? kOutOfMemory : kIllegalFunctionCall, caller);
}

void EndProgram() { EndWithStatus(0); }

void ReportOutOfMemory() { RaiseError(kOutOfMemory, __builtin_return_address(0)); }

void RaiseError(int number, const void* location) {
  ScreenLineEnd(screen);
  ScreenChars(screen, ErrorReportLine(number, reinterpret_cast<uintptr_t>(location)));
  ScreenLineEnd(screen);
  if (inputTerminal && screen.terminal) {
    ScreenLineEnd(screen);
    ScreenChars(screen, "Hit any key to return to system");
    Flush();
    HostPauseAndDiscardInput(kReportPauseMs);
    hostMayHaveChanges = true;
    std::string key;
    // The report is drawn again where the terminal changed its size, or
    // took its output again after it was given up.
    while (HostReadKey(&key) == HostNoKey) {
      HostWaitKey();
      hostMayHaveChanges = true;
      FollowTheTerminal();
      Flush();
    }
    ScreenLineEnd(screen);
  }
  // A failure ends with a failure's status, so that whatever supervises the
  // program (a service manager, a container's restart policy) sees it.
  EndWithStatus(1);
}

Text PieceOf(const Text& text, int start, int count) {
  if (start < 1 || count < 0) RaiseError(kIllegalFunctionCall, __builtin_return_address(0));
  if (static_cast<size_t>(start) > text.size()) return Text();
  return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
}

Text LeftOf(const Text& text, int count) {
  if (count < 0) RaiseError(kIllegalFunctionCall, __builtin_return_address(0));
  return text.substr(0, static_cast<size_t>(count));
}

Text RightOf(const Text& text, int count) {
  if (count < 0) RaiseError(kIllegalFunctionCall, __builtin_return_address(0));
  size_t n = std::min(text.size(), static_cast<size_t>(count));
  return text.substr(text.size() - n);
}
