// Small helpers of the end-to-end tests that drive real programs from a
// shell: what a command prints, and a pause of the test itself.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// What `command` (run by /bin/sh) prints on its standard output, and its
// wait status in `status` when given (-1: it could not be run).
inline std::string ShellOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  int ended = -1;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ended = pclose(p);
  }
  if (status) *status = ended;
  return out;
}

inline void Pause(double seconds) { usleep(static_cast<useconds_t>(seconds * 1e6)); }

// Whether `program` is on PATH.
inline bool Installed(const std::string& program) {
  return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips the test when `program` (a string literal) is not installed, saying
// which program it needs: a build root that lacks a tool skips its tests
// rather than failing them.
#define SKIP_WITHOUT_PROGRAM(program) \
  if (!Installed(program)) GTEST_SKIP() << "needs " program ", which is not installed"
