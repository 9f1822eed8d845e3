/*
 * StartConsole precedes StartUp; a bad_alloc from either reaches ReportOutOfMemory.
 */
#include <new>

#include "console/console.h"
#include "restart/startup.h"

int main(int argc, char** argv) {
  try {
    StartConsole(argc, argv);
    StartUp();
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory();
  }
}
