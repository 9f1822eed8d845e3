// Starting the console on the scripted host, and catching the program's end.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "fake_host.h"

// Starts the console with these arguments on the scripted host as it is set.
inline void StartWith(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"taviko"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  StartConsole(static_cast<int>(all.size()), argv.data());
}

// Runs `body` until the program ends; true when it ended through EndProgram.
template <typename F>
bool EndsProgram(F body) {
  try {
    body();
  } catch (const ProgramEnded&) {
    return true;
  }
  return false;
}

// Runs `body` until the program ends; its exit status, or -1 when it did not
// end.
template <typename F>
int EndStatusOf(F body) {
  try {
    body();
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
  return -1;
}

// Flushes what the console holds by ending the program, as a test's last step.
inline void FinishOutput() {
  try {
    EndProgram();
  } catch (const ProgramEnded&) {
  }
}
