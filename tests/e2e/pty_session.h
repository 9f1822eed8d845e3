// The real program in a real pseudo-terminal, read back through libvterm.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

#include "vterm_screen.h"

struct PtySession {
  // Starts `program` with `arguments` on a new 25x80 pseudo-terminal whose
  // screen already shows `before` (escape sequences allowed), with the
  // environment of the tests plus `environment` entries.
  PtySession(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& before = "", const std::vector<std::string>& environment = {},
             int rows = 25, int columns = 80);
  ~PtySession();

  // Reads what the program wrote and answers the terminal's queries, until
  // `done` holds or `seconds` have passed; true when `done` held.
  bool WaitUntil(const std::function<bool()>& done, double seconds = 10);
  bool WaitForText(const std::string& text, double seconds = 10);
  // Waits for the program to end; its wait status, or -1 after `seconds`.
  int WaitForExit(double seconds = 10);
  void Type(const std::string& bytes);
  // The terminal changes its size, as a window does, and tells the program.
  void Resize(int rows, int columns);
  // Waits until the program has stopped; false after `seconds`.
  bool WaitForStop(double seconds = 10);
  // The terminal's settings now.
  struct termios Settings() const;

  TerminalScreen screen;
  std::string output;     // every byte the program wrote
  struct termios before;  // the terminal's settings before the program started
  int master = -1;
  int slave = -1;  // kept open to read the settings the program leaves
  pid_t pid = -1;
  int status = -1;
  bool exited = false;
};

// The terminal's settings as the program left them equal those it found.
bool SameSettings(const struct termios& a, const struct termios& b);
// A directory of fixtures by name.
std::string BoardDirectory();
