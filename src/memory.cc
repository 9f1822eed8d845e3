// The program's allocation: from malloc, and, once memory has run out and the
// report of error 7 is being made, from a small arena kept for that report.
// With memory that short even the exception that would carry the failure
// cannot be made, so the report must not need the system's memory at all.
// (Left out under the sanitizers, which bring allocators of their own.)
#include <cstddef>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__) && !defined(TAVIKO_SANITIZED)

namespace {

constexpr size_t kArenaBytes = size_t{64} * 1024;
alignas(std::max_align_t) unsigned char arena[kArenaBytes];
size_t arenaUsed = 0;

bool InArena(const void* p) {
  auto* byte = static_cast<const unsigned char*>(p);
  return byte >= arena && byte < arena + kArenaBytes;
}

// Nothing in the arena is given back: the report is the program's last work.
void* FromArena(size_t size) {
  size_t rounded = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  if (rounded > kArenaBytes - arenaUsed) std::abort();
  void* p = arena + arenaUsed;
  arenaUsed += rounded;
  return p;
}

}  // namespace

void* operator new(size_t size) {
  for (;;) {
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    // The console's handler makes the report and ends the program; while it
    // does, no handler is left and the arena serves.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return FromArena(size);
    handler();
  }
}

void operator delete(void* p) noexcept {
  if (!InArena(p)) std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

#endif
