// The cursor-report reader among typed keys: a report put anywhere between
// the keys is found with its numbers, and what is left is exactly the keys.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  int row = 1 + data[0] % 200;
  int column = 1 + data[1] % 250;
  size_t cut = (static_cast<size_t>(data[2]) << 8 | data[3]) % (size - 4 + 1);
  std::string typed(reinterpret_cast<const char*>(data + 4), size - 4);
  // Typed bytes that hold a report of their own say nothing here.
  std::string probe = typed;
  int r = 0, c = 0;
  if (TakeCursorReport(probe, &r, &c)) return 0;
  std::string bytes = typed.substr(0, cut) + "\x1B[" + std::to_string(row) + ";" +
                      std::to_string(column) + "R" + typed.substr(cut);
  if (!TakeCursorReport(bytes, &r, &c)) std::abort();
  if (r != row || c != column || bytes != typed) std::abort();
  return 0;
}
