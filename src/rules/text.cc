/*
 * Joins arguments into one upper-cased command line, changing ASCII letters only, whatever the
 * locale.
 */
#include "rules/text.h"

Text UpperCase(const Text& text) {
  Text out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Text CommandTailOf(const std::vector<std::string>& arguments) {
  Text line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  size_t start = line.find_first_not_of(' ');
  if (start == Text::npos) return Text();
  // The length 2 keeps the NUL in the search set; without it the string would stop at the NUL and
  // hold CR alone.
  size_t end = line.find_first_of(std::string("\r\0", 2), start);
  return UpperCase(line.substr(start, end == Text::npos ? Text::npos : end - start));
}
