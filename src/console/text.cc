/*
 * Cuts, compares and joins byte strings, leaving the arguments as they were. Counts are checked
 * before the cast to size_t, which would turn -1 into a huge length.
 */
#include "console/text.h"

#include <algorithm>

#include "console/errors.h"

Text UpperCase(const Text& text) {
  Text out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Text PieceOf(const Text& text, int start, int count) {
  if (start < 1 || count < 0) RaiseError(kIllegalFunctionCall, __builtin_return_address(0));
  // substr throws for a start beyond the end plus one; here 4 in "ABC" gives the empty text.
  if (static_cast<size_t>(start) > text.size()) return Text();
  return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
}

Text LeftOf(const Text& text, int count) {
  if (count < 0) RaiseError(kIllegalFunctionCall, __builtin_return_address(0));
  return text.substr(0, static_cast<size_t>(count));
}

Text RightOf(const Text& text, int count) {
  if (count < 0) RaiseError(kIllegalFunctionCall, __builtin_return_address(0));
  // Clamped so that the subtraction below cannot wrap: 5 of "ABC" gives n = 3 and starts at 0.
  size_t n = std::min(text.size(), static_cast<size_t>(count));
  return text.substr(text.size() - n);
}

int FirstCode(const Text& text) {
  if (text.empty()) RaiseError(kIllegalFunctionCall, __builtin_return_address(0));
  return static_cast<unsigned char>(text[0]);
}

int CompareText(const Text& a, const Text& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Where char is signed, 0x80 would otherwise sort before "A".
    int x = static_cast<unsigned char>(a[i]);
    int y = static_cast<unsigned char>(b[i]);
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

Text CommandTailOf(const std::vector<std::string>& arguments) {
  Text line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  size_t start = line.find_first_not_of(' ');
  if (start == Text::npos) return Text();
  // The length 2 keeps the NUL in the set, which a plain literal would end at.
  size_t end = line.find_first_of(std::string("\r\0", 2), start);
  return UpperCase(line.substr(start, end == Text::npos ? Text::npos : end - start));
}
