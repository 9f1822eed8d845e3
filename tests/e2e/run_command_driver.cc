// Runs its first argument through RunCommand on the real console, between
// two lines of its own, so that tests can watch the hand-over of the terminal.
#include "console/console.h"

int main(int argc, char** argv) {
  StartConsole(argc, argv);
  WriteLine("driver start");
  RunCommand(argc > 1 ? argv[1] : "");
  WriteLine("driver back");
  EndProgram();
}
