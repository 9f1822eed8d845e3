// The console number form: how every number appears on the screen.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The console form of a single-precision value: a blank or "-", at most seven
// significant digits rounded half up on the value's exact decimal expansion,
// plain form or scientific form by the magnitude, and one trailing blank.
std::string NumberForm(float value);
// The same, written into `room` (the longest form is 15 characters), for a
// caller that shows it at once.
using NumberText = std::array<char, 16>;
std::string_view NumberForm(float value, NumberText& room);
