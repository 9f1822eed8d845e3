// Processes as /proc shows them: what the end-to-end tests look at to see
// that a board program's group is stopped, continued or gone.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// A file of /proc, or the empty text when it cannot be read (its process
// may end while it is read).
inline std::string ProcFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The state letter and the process group of a process; false when it is gone.
inline bool ProcessStat(const std::string& pid, char* state, int* group) {
  std::string stat = ProcFile("/proc/" + pid + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 2));
  int parent = 0;
  return static_cast<bool>(fields >> *state >> parent >> *group);
}

// How many processes of the group are in one of `states` (state letters).
inline int CountInGroup(int group, const std::string& states) {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (struct dirent* e = readdir(proc)) {
    char state = 0;
    int its = 0;
    if (e->d_name[0] >= '1' && e->d_name[0] <= '9' && ProcessStat(e->d_name, &state, &its) &&
        its == group && states.find(state) != std::string::npos)
      ++count;
  }
  closedir(proc);
  return count;
}

// Whether a process of the group is alive: anything but a zombie.
inline bool GroupAlive(int group) { return CountInGroup(group, "RSDTtWIP") > 0; }

// The first child of `parent` whose command is `name`, or -1.
inline pid_t ChildNamed(pid_t parent, const std::string& name) {
  pid_t found = -1;
  DIR* proc = opendir("/proc");
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::string stat = ProcFile(std::string("/proc/") + e->d_name + "/stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int its = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &its) == 2 && its == parent &&
        stat.substr(open + 1, close - open - 1) == name)
      found = static_cast<pid_t>(std::atoi(e->d_name));
  }
  closedir(proc);
  return found;
}

// The state letter of a process; 0 when it is gone.
inline char StateOf(pid_t pid) {
  char state = 0;
  int group = 0;
  return ProcessStat(std::to_string(pid), &state, &group) ? state : 0;
}
