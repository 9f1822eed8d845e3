// The working cycle: count down, run the board program, report, again.
#pragma once

#include "restart/parser.h"

enum QuitState { Counting = 0, Asking = 1, Confirmed = 2 };

struct LoopState {
  float secondsLeft = 0;  // of the current countdown
  QuitState quitState = Counting;
  bool redrawStatus = true;  // the status line is to be written anew
  float lastSecond = 0;      // the whole second of the day at the last tick
  float runCount = 0;        // runs of the board program started
};

// Writes the settings line and counts down, runs and reports for ever; ends
// the program after a confirmed quit.
[[noreturn]] void RestartLoop(const Settings& settings);

// The passes of the loop from the given state, as RestartLoop runs them after
// its settings line.
[[noreturn]] void RunPasses(const Settings& settings, LoopState& state);
