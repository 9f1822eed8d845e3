// The memory for the report of error 7: once malloc has no more to give and
// the report is being made, allocations come from a small arena kept for it.
// With memory that short even the exception that would carry the failure
// cannot be made, so the report must not need the system's memory at all.
// (Left out under the sanitizers, which bring allocators of their own.)
#pragma once

#include <cstddef>

// `size` bytes of the arena, each allocation at a place of its own (a size
// of 0 too); the program aborts when the arena is used up. Nothing in the
// arena is given back: the report is the program's last work.
void* FromReportArena(size_t size);
// Whether `p` was given by FromReportArena.
bool InReportArena(const void* p);
