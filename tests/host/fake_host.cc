#include "fake_host.h"

#include <errno.h>

#include <algorithm>

#include "host/host.h"
#include "host/posix/interpreter.h"
#include "rules/ansi.h"

namespace {

std::unique_ptr<FakeHost> host;
std::vector<const char*> environmentPointers;

bool KeyWaiting() { return !host->keys.empty() && host->keys.front().at <= host->now; }

// Moves the clock to `target`, or ends the script when that is past its end.
void AdvanceTo(int64_t target) {
  // With `stepAt` 1000 and `stepBy` -500, a move to 1200 lands on 700. `now` is assigned here
  // because the max below would refuse to go back, and clearing `stepAt` makes the step happen
  // once. Key times are not shifted.
  if (host->stepAt >= 0 && target >= host->stepAt && host->stepAt <= host->endsAt) {
    target += host->stepBy;
    host->endsAt += host->stepBy;
    host->now = target;
    host->stepAt = -1;
  }
  if (target > host->endsAt) {
    host->now = host->endsAt;
    throw ScriptEnded{};
  }
  host->now = std::max(host->now, target);  // after a step back, `now` is the new time
}

}  // namespace

FakeHost& ResetFakeHost() {
  host = std::make_unique<FakeHost>();
  host->screen = std::make_unique<TerminalScreen>(host->rows, host->columns);
  return *host;
}

// The reference lasts until the next ResetFakeHost, which destroys the old host.
FakeHost& Fake() { return *host; }

void ResizeFake(int rows, int columns) {
  host->rows = rows;
  host->columns = columns;
  host->screen->Resize(rows, columns);
  host->changes |= HostChangeSize;
}

std::vector<std::string> HostArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

HostStartState HostStart() {
  // A test may set `rows` and `columns` directly after the reset, which leaves the screen at its
  // old size; a new one also starts blank.
  if (host->screen->rows != host->rows || host->screen->columns != host->columns)
    host->screen = std::make_unique<TerminalScreen>(host->rows, host->columns);
  HostStartState state;
  state.inputIsTerminal = host->inputIsTerminal;
  state.outputIsTerminal = host->outputIsTerminal;
  state.cursorParks = host->parksCursor;
  return state;
}

bool HostTerminalSize(int* rows, int* columns) {
  if (!host->outputIsTerminal) return false;
  *rows = host->rows;
  *columns = host->columns;
  return true;
}

static void Write(std::string_view bytes);

bool HostCursorReport(TakeOverReason, int lineRowsBelow, int* row, int* column) {
  host->typed.bytes += host->typedDuringQuestion;
  host->typedDuringQuestion.clear();
  if (!host->answersCursor || !host->inputIsTerminal || !host->outputIsTerminal) return false;
  if (host->sizeBeforeAnswer.rows > 0)
    ResizeFake(host->sizeBeforeAnswer.rows, host->sizeBeforeAnswer.columns);
  host->sizeBeforeAnswer = FakeHost::Size();
  *row = host->screen->CursorRow();
  *column = host->screen->CursorColumn();
  // Answering as kitty: the cursor is put on the line's first row, as the
  // POSIX host does.
  int first = RowOfLineMovedUp(*row, lineRowsBelow, host->rows);
  if (host->countsCursorBeforeScrolling && first != *row) {
    Write("\x1B[" + std::to_string(first) + ";1H");
    *row = first;
  }
  if (host->sizeAfterAnswer.rows > 0)
    ResizeFake(host->sizeAfterAnswer.rows, host->sizeAfterAnswer.columns);
  host->sizeAfterAnswer = FakeHost::Size();
  return true;
}

int HostTakeChanges() {
  int taken = host->changes;
  host->changes = 0;
  return taken;
}

// Bytes that reach the terminal, from the program or from a board program.
static void Write(std::string_view bytes) {
  host->written.append(bytes);
  if (host->outputIsTerminal) host->screen->Feed(bytes);
}

// The scripted host draws as the POSIX host does, with escape sequences.
void HostDraw(const std::vector<DrawOp>& ops) {
  std::string bytes;
  AppendAnsiBytes(bytes, ops, host->utf8, host->pen);
  Write(bytes);
}

namespace {

// Waits for one byte of input that is not a terminal; -1 at its end.
int ReadByteWaiting() {
  while (!host->keys.empty() && host->keys.front().bytes.empty())
    host->keys.erase(host->keys.begin());
  if (host->keys.empty()) {
    if (host->inputEnds) return -1;
    throw ScriptEnded{};
  }
  ++host->waits;
  AdvanceTo(host->keys.front().at);
  std::string& bytes = host->keys.front().bytes;
  int byte = static_cast<unsigned char>(bytes[0]);
  bytes.erase(0, 1);
  return byte;
}

// Waits until a key can be read or `milliseconds` have passed (-1: no limit).
void WaitForKey(int64_t milliseconds) {
  ++host->waits;
  int64_t left = KeyWaitMs(host->typed, host->now);
  if (left == 0 || KeyWaiting() || (host->keys.empty() && host->inputEnds)) return;
  if (left > 0) milliseconds = milliseconds < 0 ? left : std::min(milliseconds, left);
  // Waiting for ever with no key to come would never end.
  if (milliseconds < 0 && host->keys.empty()) throw ScriptEnded{};
  int64_t target = milliseconds < 0 ? INT64_MAX : host->now + milliseconds;
  if (!host->keys.empty()) target = std::min(target, host->keys.front().at);
  AdvanceTo(target);
}

}  // namespace

// Keys as the POSIX host puts them together from a terminal's bytes.
HostKey HostReadKey(std::string* key) {
  if (!host->inputIsTerminal) {
    int byte = ReadByteWaiting();
    if (byte < 0) return HostKeysEnded;
    key->assign(1, static_cast<char>(byte));
    return HostKeyTyped;
  }
  while (KeyWaiting()) {
    host->typed.bytes += host->keys.front().bytes;
    host->keys.erase(host->keys.begin());
  }
  if (host->typed.bytes.empty())
    return host->keys.empty() && host->inputEnds ? HostKeysEnded : HostNoKey;
  return TakeKey(host->typed, host->now, key) == KeyComplete ? HostKeyTyped : HostNoKey;
}

void HostWaitKeyOrNextSecond() { WaitForKey(1000 - host->now % 1000); }

void HostWaitKey() { WaitForKey(-1); }

void HostPauseAndDiscardInput(int milliseconds) {
  AdvanceTo(host->now + milliseconds);
  while (KeyWaiting()) host->keys.erase(host->keys.begin());
  host->typed = KeyBytes();
}

HostTime HostClock() {
  int64_t ms = host->now % (24 * 3600 * 1000LL);
  HostTime t;
  t.secondOfDay = static_cast<int>(ms / 1000);
  t.nanosecond = static_cast<long>(ms % 1000) * 1000000L;
  return t;
}

int64_t HostMonotonicMilliseconds() { return host->now; }

// The scripted environment, as `environ`.
static const char* const* Environment() {
  // Rebuilt on each call; the pointers lead into the host's own strings and hold only while
  // `environment` is unchanged.
  environmentPointers.clear();
  for (const std::string& e : host->environment) environmentPointers.push_back(e.c_str());
  environmentPointers.push_back(nullptr);
  return environmentPointers.data();
}

std::vector<std::string> HostInterpreterCommand(const std::string& commandLine) {
  return InterpreterArguments(InterpreterOf(Environment()), commandLine);
}

HostRun HostRunChild(const std::vector<std::string>& arguments) {
  host->commands.push_back(arguments);
  host->runTimes.push_back(host->now);
  FakeRun run;
  if (!host->runs.empty()) {
    run = host->runs.front();
    host->runs.erase(host->runs.begin());
  }
  if (run.failure != 0)
    return run.failure == ENOMEM || run.failure == EAGAIN ? HostRunOutOfMemory : HostRunNotStarted;
  Write(run.output);
  AdvanceTo(host->now + run.durationMs);
  return HostRunDone;
}

void HostEnd(int status) {
  Fake().endStatus = status;
  throw ProgramEnded{status};
}
