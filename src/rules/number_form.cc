#include "rules/number_form.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Multiplies a decimal digit string (most significant first) by a small factor.
void MultiplyDigits(std::string& digits, int factor) {
  int carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = (*it - '0') * factor + carry;
    *it = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  while (carry > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

// The exact decimal expansion of mantissa * 2^exponent as digits D and a power
// of ten e with value = D * 10^e. A float's value always has a finite one.
void ExactDecimal(uint32_t mantissa, int exponent, std::string& digits, int& power) {
  digits = std::to_string(mantissa);
  power = 0;
  for (; exponent > 0; --exponent) MultiplyDigits(digits, 2);
  // m / 2^k = m * 5^k / 10^k
  for (; exponent < 0; ++exponent) {
    MultiplyDigits(digits, 5);
    --power;
  }
}

// Rounds D * 10^e to at most seven significant digits, the first dropped
// digit 5 or more rounding up, and strips trailing zeros.
void RoundToSeven(std::string& digits, int& power) {
  if (digits.size() > 7) {
    bool up = digits[7] >= '5';
    power += static_cast<int>(digits.size()) - 7;
    digits.resize(7);
    if (up) {
      int i = 6;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // A carry through all nines: 9999999 + 1 is 1 followed by zeros.
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++power;
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++power;
  }
}

std::string ScientificForm(const std::string& digits, int power) {
  std::string out(1, digits[0]);
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  int exponent = static_cast<int>(digits.size()) - 1 + power;
  out += exponent < 0 ? "E-" : "E+";
  std::string number = std::to_string(std::abs(exponent));
  if (number.size() < 2) number.insert(number.begin(), '0');
  return out + number;
}

std::string PlainForm(const std::string& digits, int power) {
  int places = static_cast<int>(digits.size()) + power;  // places before the point
  std::string out;
  if (places <= 0) {
    out += '.';
    out.append(static_cast<size_t>(-places), '0');
    return out + digits;
  }
  for (int i = 0; i < places; ++i) out += i < static_cast<int>(digits.size()) ? digits[i] : '0';
  if (places < static_cast<int>(digits.size())) {
    out += '.';
    out.append(digits, static_cast<size_t>(places));
  }
  return out;
}

}  // namespace

namespace {

// Any other number's form, made as a text and copied into `room`: out of
// line, so that the whole numbers' path above needs no room of its own.
[[gnu::noinline]] std::string_view CopiedForm(float value, NumberText& room) {
  std::string form = NumberForm(value);
  size_t n = form.copy(room.data(), room.size());
  return std::string_view(room.data(), n);
}

}  // namespace

std::string_view NumberForm(float value, NumberText& room) {
  float magnitude = std::fabs(value);
  // A whole number below 10^7 fits an int exactly; the cast cuts off any
  // fraction (the float's own floor, without a call into the maths library).
  if (magnitude < 1e7f && magnitude == static_cast<float>(static_cast<int>(magnitude))) {
    // A whole number below ten million (the counts, the delay, the run
    // number) is its own digits, at most seven, in the plain form, written
    // from the right.
    char* end = room.data() + room.size();
    char* at = end;
    *--at = ' ';
    // Two digits at a time from a table of them, the first alone.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto whole = static_cast<unsigned>(magnitude);
    for (; whole >= 100; whole /= 100) {
      at -= 2;
      std::memcpy(at, kPairs + 2 * (whole % 100), 2);
    }
    if (whole >= 10) {
      at -= 2;
      std::memcpy(at, kPairs + 2 * whole, 2);
    } else {
      *--at = static_cast<char>('0' + whole);
    }
    *--at = value < 0 ? '-' : ' ';
    return std::string_view(at, static_cast<size_t>(end - at));
  }
  return CopiedForm(value, room);
}

std::string NumberForm(float value) {
  float magnitude = std::fabs(value);
  if (magnitude < 1e7f && magnitude == static_cast<float>(static_cast<int>(magnitude))) {
    NumberText room;
    return std::string(NumberForm(value, room));
  }
  std::string sign = std::signbit(value) && value != 0.0f ? "-" : " ";
  if (std::isnan(value)) return sign + "NaN ";
  if (std::isinf(value)) return sign + "INF ";
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t fraction = bits & 0x7FFFFFu;
  int biased = static_cast<int>((bits >> 23) & 0xFFu);
  std::string digits = "0";
  int power = 0;
  if (biased != 0 || fraction != 0) {
    uint32_t mantissa = biased == 0 ? fraction : (fraction | 0x800000u);
    int exponent = biased == 0 ? -149 : biased - 150;
    ExactDecimal(mantissa, exponent, digits, power);
    RoundToSeven(digits, power);
  }
  bool scientific = power < -7 || power > 7 || static_cast<int>(digits.size()) + power > 7;
  return sign + (scientific ? ScientificForm(digits, power) : PlainForm(digits, power)) + " ";
}
