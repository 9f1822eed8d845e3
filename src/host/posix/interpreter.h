// Which command interpreter runs a command line, and with what arguments.
#pragma once

#include <string>
#include <vector>

// The rest of the first environment entry that begins exactly with
// "COMSPEC=" (case-sensitive), or "/bin/sh" when there is none.
// `environment` is a NULL-terminated array as in `environ`.
std::string InterpreterOf(const char* const* environment);

// The argument list that runs `commandLine` through `interpreter`:
// interpreter, "-c" and the command line byte for byte.
std::vector<std::string> InterpreterArguments(const std::string& interpreter,
                                              const std::string& commandLine);
