// The arena that serves the report of error 7 once malloc has nothing left.
#include "memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ReportArena, EveryAllocationHasAPlaceOfItsOwn) {
  void* none = FromReportArena(0);
  void* noneAgain = FromReportArena(0);
  void* some = FromReportArena(24);
  EXPECT_NE(none, noneAgain);
  EXPECT_NE(noneAgain, some);
  for (void* p : {none, noneAgain, some}) EXPECT_TRUE(InReportArena(p));
  int local = 0;
  void* heap = std::malloc(16);
  EXPECT_FALSE(InReportArena(&local));
  EXPECT_FALSE(InReportArena(heap));
  std::free(heap);
}
