// The number form for any float bit pattern, against an independent rounding
// of the value's exact decimal expansion to 7 significant digits, half up.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rules/number_form.h"

namespace {

// The significant digits (trailing zeros removed) and the power of ten of the
// first one, for |value| rounded half up to 7 digits.
void Rounded(float value, std::string* digits, int* exponent) {
  char exact[256];
  // The exact expansion: a float has at most 112 significant decimal digits.
  std::snprintf(exact, sizeof exact, "%.150e", static_cast<double>(std::fabs(value)));
  std::string all;
  for (const char* p = exact; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') all += *p;
  *exponent = std::atoi(std::strchr(exact, 'e') + 1);
  std::string d = all.substr(0, 7);
  if (all[7] >= '5') {
    int i = 6;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i < 0) {
      d = "1" + d.substr(0, 6);
      ++*exponent;
    } else {
      ++d[i];
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  *digits = d;
}

// Reads the form back: sign, digits and the power of ten of the first digit.
bool Parse(const std::string& form, bool* negative, std::string* digits, int* exponent) {
  if (form.size() < 3 || form.back() != ' ' || (form[0] != ' ' && form[0] != '-')) return false;
  *negative = form[0] == '-';
  std::string body = form.substr(1, form.size() - 2);
  size_t e = body.find('E');
  std::string mantissa = body.substr(0, e);
  int point = -1;
  std::string d;
  for (char c : mantissa) {
    if (c == '.') {
      if (point >= 0) return false;
      point = static_cast<int>(d.size());
    } else if (c >= '0' && c <= '9') {
      d += c;
    } else {
      return false;
    }
  }
  if (point < 0) point = static_cast<int>(d.size());
  size_t lead = d.find_first_not_of('0');
  if (lead == std::string::npos) {
    *digits = "0";
    *exponent = 0;
    return e == std::string::npos;
  }
  int exp = point - static_cast<int>(lead) - 1;
  d = d.substr(lead);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  if (e != std::string::npos) {
    std::string ex = body.substr(e + 1);
    if (ex.size() < 3 || (ex[0] != '+' && ex[0] != '-')) return false;
    exp += std::atoi(ex.c_str());
  }
  *digits = d;
  *exponent = exp;
  return d.size() <= 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t bits;
  std::memcpy(&bits, data, 4);
  float value;
  std::memcpy(&value, &bits, 4);
  std::string form = NumberForm(value);
  // The form written into its fixed room is the same, whole.
  NumberText room;
  if (NumberForm(value, room) != form) std::abort();
  if (!std::isfinite(value)) return 0;
  bool negative = false;
  std::string digits;
  int exponent = 0;
  if (!Parse(form, &negative, &digits, &exponent)) std::abort();
  if (negative != (value < 0)) std::abort();
  if (value == 0) {
    if (digits != "0") std::abort();
    return 0;
  }
  std::string want;
  int wantExponent = 0;
  Rounded(value, &want, &wantExponent);
  if (digits != want || exponent != wantExponent) std::abort();
  return 0;
}
