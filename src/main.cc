#include "console/console.h"
#include "restart/startup.h"

int main(int argc, char** argv) {
  StartConsole(argc, argv);
  StartUp();
}
