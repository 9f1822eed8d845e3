// A board's helper for the end-to-end tests under wine: a program that
// really crashes, with an access violation.
#include <cstdio>

int main() {
  std::puts("crashing now");
  std::fflush(stdout);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
