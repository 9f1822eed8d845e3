/*
 * Builds the one-line error report from a number's fixed text and a location split into two
 * halves.
 */
#include "rules/errors.h"

#include <cstdio>

namespace {

// The fixed message of an error number.
std::string ErrorMessage(int number) {
  switch (number) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    default: return "Unprintable error";
  }
}

}  // namespace

std::string ErrorReportLine(int number, uintptr_t location) {
  std::string module = "TAVIKO";
  module.resize(8, ' ');
  char address[16];
  // Only the low 32 bits are shown: 0x00401A2B prints as 0040:1A2B, nine characters that fit the
  // buffer with their NUL.
  std::snprintf(address, sizeof address, "%04X:%04X",
                static_cast<unsigned>((location >> 16) & 0xFFFF),
                static_cast<unsigned>(location & 0xFFFF));
  return ErrorMessage(number) + " in " + "module " + module + " at address " + address;
}
