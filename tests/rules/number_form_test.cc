#include "rules/number_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

TEST(NumberForm, Table) {
  struct Case {
    float value;
    const char* form;
  } cases[] = {
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {9.0f, " 9 "},
      {10.0f, " 10 "},
      {1000.0f, " 1000 "},
      {-1.0f, "-1 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {9999999.0f, " 9999999 "},
      {10000000.0f, " 1E+07 "},
      {12345678.0f, " 1.234568E+07 "},
      {16777216.0f, " 1.677722E+07 "},
      {-12345678.0f, "-1.234568E+07 "},
      // The float nearest 0.1 is 0.100000001490116...: seven digits give .1
      {0.1f, " .1 "},
      {1.0f / 3.0f, " .3333333 "},
      {2.0f / 3.0f, " .6666667 "},
      {0.0000001f, " .0000001 "},
      {0.00000001f, " 1E-08 "},
      {0.012345678f, " 1.234568E-02 "},
      {123.456f, " 123.456 "},
      {1e20f, " 1E+20 "},
      {3.4028235e38f, " 3.402823E+38 "},
      {1e-30f, " 1E-30 "},
      {1.4e-45f, " 1.401298E-45 "},
      {-1e-45f, "-1.401298E-45 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.form, NumberForm(c.value)) << c.value;
    NumberText room;
    EXPECT_EQ(c.form, NumberForm(c.value, room)) << c.value;
  }
}

TEST(NumberForm, RoundsHalfUpOnTheExactExpansion) {
  // 0.5 exactly at the eighth digit rounds up: 1234567.5 is exact in a float.
  EXPECT_EQ(" 1234568 ", NumberForm(1234567.5f));
  // 2.5 on 7 digits: 2500000.5 is not representable, but 8388607.5 is.
  EXPECT_EQ(" 8388608 ", NumberForm(8388607.5f));
  // Half up, not half to even: 1234568.5 keeps its last digit rising.
  EXPECT_EQ(" 1234569 ", NumberForm(1234568.5f));
  // A carry through nines raises the exponent: the float nearest 0.01 is
  // 0.0099999997764..., whose first seven digits are all nines.
  EXPECT_EQ(" .01 ", NumberForm(0.01f));
  // 99999992 is exact: the eighth digit 2 rounds down.
  EXPECT_EQ(" 9.999999E+07 ", NumberForm(99999992.0f));
  // 0.95 as a float is 0.949999988079...: the exact expansion decides.
  EXPECT_EQ(" .95 ", NumberForm(0.95f));
  // A value just below a half-way point does not round up: the float nearest
  // 1.0000005 is 1.00000047683..., which keeps 1.000000 -> 1.
  EXPECT_EQ(" 1 ", NumberForm(1.0000005f));
}

TEST(NumberForm, ScientificFormAtTheFloatLimits) {
  // No float reaches an exponent of 100: two digits hold every one.
  EXPECT_EQ(" 1E+38 ", NumberForm(1e38f));
  EXPECT_EQ(" 1.175494E-38 ", NumberForm(1.17549435e-38f));
}

TEST(NumberForm, CountsPastTenMillionAndThePlateau) {
  float count = 16777215.0f;
  EXPECT_EQ(" 1.677722E+07 ", NumberForm(count));
  count += 1;
  float plateau = count;
  count += 1;
  EXPECT_EQ(plateau, count);  // 2^24 + 1 is 2^24 in a float
  EXPECT_EQ(" 1.677722E+07 ", NumberForm(count));
}

// A whole number below ten million is its own digits between a sign place
// and a blank, written into its room as into a text: every number to 20000,
// and each side of every power of ten to the seventh, both signs.
TEST(NumberForm, WholeNumbersAreTheirDigits) {
  std::vector<long> values;
  for (long v = 0; v <= 20000; ++v) values.push_back(v);
  for (long p = 10; p <= 10000000; p *= 10)
    for (long v : {p - 1, p, p + 1}) values.push_back(v);
  for (long v : values) {
    if (v >= 10000000) continue;
    for (long value : {v, -v}) {
      std::string want = (value < 0 ? "-" : " ") + std::to_string(v) + " ";
      NumberText room;
      ASSERT_EQ(want, NumberForm(static_cast<float>(value), room)) << value;
      ASSERT_EQ(want, NumberForm(static_cast<float>(value))) << value;
    }
  }
}
