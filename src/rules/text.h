// Texts: byte strings in the console's code page, positions counted from 1.
#pragma once

#include <string>
#include <vector>

using Text = std::string;

// "a"-"z" become "A"-"Z"; every other byte stays as it is.
Text UpperCase(const Text& text);

// Byte-wise comparison as unsigned values, a text that begins another being
// the smaller: below 0, 0 or above 0.
int CompareText(const Text& a, const Text& b);

// The command tail from the program's arguments: joined with one blank each,
// leading blanks skipped (a tab stays), cut at the first CR or NUL, trailing
// blanks kept, and "a"-"z" turned into "A"-"Z".
Text CommandTailOf(const std::vector<std::string>& arguments);
