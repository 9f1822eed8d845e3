// The real program in tmux, a real terminal that rewraps its lines and
// answers the questions programs ask it, driven as a user drives it:
// send-keys to type, resize-window to change the width, capture-pane to read
// the screen and the history (with -J, rows that tmux takes as one line are
// joined).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "shell_command.h"

struct TmuxSession {
  // Starts `command` (run by /bin/sh) in a detached session of its own tmux
  // server, in a window of `columns` by `rows` that keeps its size.
  TmuxSession(const std::string& command, int columns = 80, int rows = 25)
      : socket("taviko-test-" + std::to_string(getpid()) + "-" + std::to_string(++count)) {
    Tmux("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + Quoted(command));
    Tmux("set-option -g window-size manual");
    Tmux("set-option -g remain-on-exit on");
    Tmux("set-option -g history-limit 5000");
  }
  ~TmuxSession() { Tmux("kill-server"); }

  // What tmux prints for `arguments`.
  std::string Tmux(const std::string& arguments) const {
    return ShellOutput("tmux -L " + socket + " " + arguments + " 2>/dev/null");
  }
  // The whole history and screen, rows tmux takes as continued joined.
  std::string Log() const { return Tmux("capture-pane -p -J -S - -t t"); }
  // Types `text` as it stands.
  void Type(const std::string& text) const { Tmux("send-keys -t t -l " + Quoted(text)); }
  void Resize(int columns, int rows) const {
    Tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  // Waits until `done` holds for the log, or `seconds` have passed.
  bool WaitFor(const std::function<bool(const std::string&)>& done, double seconds = 10) const {
    for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
      if (done(Log())) return true;
      usleep(20000);
    }
    return done(Log());
  }
  bool WaitForText(const std::string& text, double seconds = 10) const {
    return WaitFor([&](const std::string& log) { return log.find(text) != std::string::npos; },
                   seconds);
  }

  static std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  std::string socket;
  static inline int count = 0;
};
