// The console number form: how every number appears on the screen.
#pragma once

#include <string>

// The console form of a single-precision value: a blank or "-", at most seven
// significant digits rounded half up on the value's exact decimal expansion,
// plain form or scientific form by the magnitude, and one trailing blank.
std::string NumberForm(float value);
