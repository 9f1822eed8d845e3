// The program's start: the order of its steps, the banner, the syntax help
// and the one colour rule that every screen of the program follows.
#pragma once

#include "restart/parser.h"

// Selects `colour` for the text that follows, only when colour is on.
void SetColour(float colour, bool colourOn);

// The title block, the invitation and the contact lines.
void ShowBanner(const Settings& settings);

// The syntax help; ends the program.
[[noreturn]] void ShowSyntaxHelp(const Settings& settings);

// The program: reads the command tail, sets the run up from it, shows the
// banner, then the help (empty tail) or the restart loop. Never returns.
[[noreturn]] void StartUp();
