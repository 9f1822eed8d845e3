#include "restart/restart_loop.h"

#include "console/console.h"
#include "restart/colour.h"

namespace {

constexpr char kCountingPrompt[] = "['Q' to quit. <space> to force] Counting down...";
constexpr char kAskingPrompt[] = "Quit to DOS? Are you sure? (Y or N)...";
constexpr float kCountingColumn = 49;
constexpr float kAskingColumn = 39;
// What clears the status line before it is drawn again.
const Text kBlankStatus(79, ' ');

void WriteSettingsLine(const Settings& settings, float secondsLeft) {
  WriteText("BBS-name: ");
  WriteText(settings.boardName);
  WriteText("   Time delay:");
  WriteNumberLine(secondsLeft);
}

void RedrawStatus(const Settings& settings, const LoopState& state) {
  MoveToColumn(1);
  WriteText(kBlankStatus);
  MoveToColumn(1);
  SetColour(14, settings.colourOn);
  WriteText(state.quitState == Counting ? kCountingPrompt : kAskingPrompt);
  SetColour(12, settings.colourOn);
  WriteNumber(state.secondsLeft);
}

void Tick(const Settings& settings, LoopState& state, float second) {
  state.lastSecond = second;
  state.secondsLeft -= 1;
  MoveToColumn(state.quitState == Counting ? kCountingColumn : kAskingColumn);
  SetColour(12, settings.colourOn);
  WriteNumber(state.secondsLeft);
  // Covers the place that a count one character longer used before.
  WriteText(" ");
}

void AnswerKey(const Text& key, LoopState& state) {
  if (key == " ") {
    state.secondsLeft = 0;
    state.redrawStatus = true;
  } else if (key == "Q" && state.quitState == Counting) {
    state.quitState = Asking;
    state.redrawStatus = true;
  } else if (key == "Y" && state.quitState == Asking) {
    state.quitState = Confirmed;
  } else if (key == "N" && state.quitState == Asking) {
    state.quitState = Counting;
    state.redrawStatus = true;
  }
}

[[noreturn]] void ConfirmedQuit(const Settings& settings) {
  SetColour(7, settings.colourOn);
  WriteLine("");
  WriteLine("BBS run done....");
  WriteLine("");
  EndProgram();
}

void RunBoard(const Settings& settings, LoopState& state) {
  SetColour(11, settings.colourOn);
  WriteLine("");
  WriteText("Running '");
  WriteText(settings.boardName);
  WriteLine("'...");
  state.runCount += 1;
  RunCommand(settings.boardName);
  state.quitState = Counting;
  state.redrawStatus = true;
  state.secondsLeft = settings.delaySeconds;
  SetColour(9, settings.colourOn);
  WriteText("Run #");
  WriteNumber(state.runCount);
  WriteLine("complete..");
  SetColour(10, settings.colourOn);
  WriteLine("");
  WriteSettingsLine(settings, state.secondsLeft);
}

}  // namespace

void RestartLoop(const Settings& settings) {
  LoopState state;
  state.secondsLeft = settings.delaySeconds;
  SetColour(10, settings.colourOn);
  WriteSettingsLine(settings, state.secondsLeft);
  RunPasses(settings, state);
}

void RunPasses(const Settings& settings, LoopState& state) {
  for (;;) {
    // A pass that answered no key waits in the kernel for a key or the next
    // second; the screen then shows what a loop that never waits shows. A
    // redraw or a tick needs no second pass: the clock is read and the key
    // asked for after them, and the wait ends at once on a second begun
    // since the clock was read, or on a key typed since the poll.
    bool busy = false;
    if (state.redrawStatus) {
      state.redrawStatus = false;
      RedrawStatus(settings, state);
    }
    // The time of day is never negative: cutting off its fraction is its
    // floor.
    float second = static_cast<float>(static_cast<int>(SecondsOfDay()));
    if (second != state.lastSecond) Tick(settings, state, second);
    Text key = PollKey();
    if (!key.empty()) {
      AnswerKey(UpperCase(key), state);
      busy = true;
    }
    if (state.secondsLeft > 0 && state.quitState != Confirmed) {
      if (!busy) WaitForKeyOrSecond();
      continue;
    }
    if (state.quitState == Confirmed) ConfirmedQuit(settings);
    RunBoard(settings, state);
  }
}
