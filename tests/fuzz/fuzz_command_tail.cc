// The command tail, from arguments (split at NUL bytes) through the parser:
// a parse always gives a name of 1 to 8 characters and a whole delay of 1 to
// 1000, and never ends the program.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "rules/text.h"
#include "fake_host.h"
#include "restart/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  Text tail = CommandTailOf(arguments);
  if (tail.empty()) return 0;
  FakeHost& host = ResetFakeHost();
  host.outputIsTerminal = false;
  host.inputIsTerminal = false;
  std::vector<char*> argv = {const_cast<char*>("taviko"), nullptr};
  StartConsole(1, argv.data());
  Settings settings;
  try {
    ParseCommandTail(tail, settings);
  } catch (const ProgramEnded&) {
    std::abort();  // nothing in a tail may end the program
  }
  if (settings.boardName.empty() || settings.boardName.size() > 8) std::abort();
  float d = settings.delaySeconds;
  if (!(d >= 1 && d <= 1000) || d != std::floor(d)) std::abort();
  return 0;
}
