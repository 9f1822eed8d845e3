// Running the program as another user, as root can: on the operator's
// terminal, which that user cannot open again by its name.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

// The command prefix that runs what follows as the user nobody.
inline std::string AsNobody() { return "setpriv --reuid=65534 --regid=65534 --clear-groups --"; }

// The program where another user can run it too: a build directory that
// mktemp made is root's alone. Removed when the tests end.
inline const std::string& ProgramForAnyUser() {
  struct Copy {
    std::string folder = "/tmp/taviko-any-user-" + std::to_string(getpid());
    std::string program = folder + "/taviko";
    Copy() {
      std::string line = "mkdir -p " + folder + " && cp " + TAVIKO_BINARY + " " + program +
                         " && chmod 755 " + folder + " " + program;
      if (system(line.c_str()) != 0) program = TAVIKO_BINARY;
    }
    ~Copy() { (void)!system(("rm -rf " + folder).c_str()); }
  };
  static Copy copy;
  return copy.program;
}
