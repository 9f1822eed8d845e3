// Texts: byte strings in the console's code page, positions counted from 1.
#pragma once

#include <string>
#include <vector>

using Text = std::string;

// "a"-"z" become "A"-"Z"; every other byte stays as it is.
Text UpperCase(const Text& text);

// The piece of `count` characters from `start` (1-based). A start below 1 or a
// negative count is error 5; a start past the end gives the empty text and a
// count that runs past the end is cut there.
Text PieceOf(const Text& text, int start, int count);
// The first `count` characters; a negative count is error 5.
Text LeftOf(const Text& text, int count);
// The last `count` characters; a negative count is error 5.
Text RightOf(const Text& text, int count);
// The code of the first character; the empty text is error 5.
int FirstCode(const Text& text);

// Byte-wise comparison as unsigned values, a text that begins another being
// the smaller: below 0, 0 or above 0.
int CompareText(const Text& a, const Text& b);

// The command tail from the program's arguments: joined with one blank each,
// leading blanks skipped (a tab stays), cut at the first CR or NUL, trailing
// blanks kept, and "a"-"z" turned into "A"-"Z".
Text CommandTailOf(const std::vector<std::string>& arguments);
