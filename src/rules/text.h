// Texts: byte strings in the console's code page, positions counted from 1.
#pragma once

#include <string>
#include <vector>

using Text = std::string;

// "a"-"z" become "A"-"Z"; every other byte stays as it is.
Text UpperCase(const Text& text);

// The command tail from the program's arguments: joined with one blank each,
// leading blanks skipped (a tab stays), cut at the first CR or NUL, trailing
// blanks kept, and "a"-"z" turned into "A"-"Z".
Text CommandTailOf(const std::vector<std::string>& arguments);
