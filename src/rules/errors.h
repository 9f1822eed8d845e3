// The numbered errors that end the program, and the text of their report.
#pragma once

#include <cstdint>
#include <string>

constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;

// The report line without its line ends, for example
// "Overflow in module TAVIKO   at address 0040:1A2B".
std::string ErrorReportLine(int number, uintptr_t location);
