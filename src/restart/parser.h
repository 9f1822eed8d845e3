// The command tail "[name][-M][/time]" read into the run settings.
#pragma once

#include "rules/text.h"

struct Settings {
  Text boardName = "BBS";   // 1 to 8 characters, run as a command line
  float delaySeconds = 10;  // 1 to 1000
  bool colourOn = true;     // false once "-M" is found
};

// Reads a tail that is not empty (upper case, no leading blanks) into
// `settings`. A bad name or time is reported with a bell and a warning line
// and replaced by its default.
void ParseCommandTail(const Text& tail, Settings& settings);

// True when `lookFor` occurs anywhere in `lookIn`.
bool FindText(const Text& lookFor, const Text& lookIn);
