#include "host/posix/interpreter.h"

#include <cstring>

std::string InterpreterOf(const char* const* environment) {
  static const char kEntry[] = "COMSPEC=";
  for (const char* const* e = environment; e && *e; ++e)
    if (std::strncmp(*e, kEntry, sizeof kEntry - 1) == 0) return *e + (sizeof kEntry - 1);
  return "/bin/sh";
}

std::vector<std::string> InterpreterArguments(const std::string& interpreter,
                                              const std::string& commandLine) {
  return {interpreter, "-c", commandLine};
}
