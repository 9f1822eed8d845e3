// The program's allocation: from malloc, and, once memory has run out and the
// report of error 7 is being made, from the arena of memory.h.
#include "memory.h"

#include <cstdlib>
#include <functional>
#include <new>

namespace {

constexpr size_t kArenaBytes = size_t{64} * 1024;
alignas(std::max_align_t) unsigned char arena[kArenaBytes];
size_t arenaUsed = 0;

}  // namespace

void* FromReportArena(size_t size) {
  constexpr size_t kAlign = alignof(std::max_align_t);
  size_t rounded = ((size > 0 ? size : 1) + kAlign - 1) & ~(kAlign - 1);
  if (rounded > kArenaBytes - arenaUsed) std::abort();
  void* p = arena + arenaUsed;
  arenaUsed += rounded;
  return p;
}

bool InReportArena(const void* p) {
  // Pointers into different objects are ordered by std::less alone.
  std::less<const void*> below;
  return !below(p, arena) && below(p, arena + kArenaBytes);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(TAVIKO_SANITIZED)

void* operator new(size_t size) {
  for (;;) {
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    // The console's handler makes the report and ends the program; while it
    // does, no handler is left and the arena serves.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return FromReportArena(size);
    handler();
  }
}

void operator delete(void* p) noexcept {
  if (!InReportArena(p)) std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

#endif
