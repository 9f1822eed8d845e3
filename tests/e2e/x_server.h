// An X server of a test's own (Xvfb), on the display it chooses itself: a
// display picked from the lock files in /tmp may be taken in a chroot or a
// container that does not see the host's /tmp.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Starts Xvfb; its process, and in `display` the display it serves (":N"),
// once it takes connections. -1 when it could not be started.
inline pid_t StartXServer(std::string* display) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t server = fork();
  if (server == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(pipeFds[0]);
    std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  // The server writes its display's number once it takes connections.
  std::string number;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeFds[0]);
  *display = ":" + number;
  return server;
}

inline void StopXServer(pid_t server) {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}
