// The program's start: the order of its steps, the banner and the syntax
// help.
#pragma once

#include "restart/parser.h"

// The title block, the invitation and the contact lines.
void ShowBanner(const Settings& settings);

// The syntax help; ends the program.
[[noreturn]] void ShowSyntaxHelp(const Settings& settings);

// The program: reads the command tail, sets the run up from it, shows the
// banner, then the help (empty tail) or the restart loop. Never returns.
[[noreturn]] void StartUp();
