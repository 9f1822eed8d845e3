// The key decoder on any byte stream in any split into reads: the keys are
// the same as from the whole stream at once, each key is one character, one
// extended key (00h and a code) or one UTF-8 character, and together they
// take every byte. The stream made into a terminal's answer (a DCS, OSC, APC,
// PM or SOS string) is one key that is no character, however it is split.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rules/keys.h"

namespace {

// Keys from the stream as reads bring it; the wait for the rest of a
// sequence ends after the last read.
std::vector<std::string> Keys(const std::vector<std::string>& reads, size_t* taken) {
  std::vector<std::string> keys;
  std::string buffer;
  *taken = 0;
  for (size_t r = 0; r <= reads.size(); ++r) {
    bool last = r == reads.size();
    if (!last) buffer += reads[r];
    for (;;) {
      DecodedKey k = DecodeKey(buffer, last);
      if (k.status != KeyComplete) break;
      if (k.length == 0 || k.length > buffer.size()) std::abort();
      keys.push_back(k.key);
      *taken += k.length;
      buffer.erase(0, k.length);
    }
  }
  if (!buffer.empty()) std::abort();
  return keys;
}

// The stream cut into reads of 1 to 7 bytes, as `seed` says.
std::vector<std::string> Split(const std::string& stream, unsigned seed) {
  std::vector<std::string> reads;
  for (size_t at = 0; at < stream.size();) {
    size_t n = 1 + (seed % 7);
    seed = seed * 1103515245u + 12345u;
    reads.push_back(stream.substr(at, n));
    at += n;
  }
  return reads;
}

// The stream as the body of a terminal string: no ESC or BEL in it, and not
// longer than the decoder's bound.
std::string AnswerOf(const std::string& stream, unsigned seed) {
  static const char kIntroducers[] = "P]X^_";
  std::string body;
  for (char c : stream)
    if (c != '\x1B' && c != '\a' && body.size() < 4000) body += c;
  return std::string("\x1B") + kIntroducers[seed % 5] + body + "\x1B\\";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte seeds where the stream is cut into reads.
  unsigned seed = data[0];
  std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> reads = Split(stream, seed);
  size_t takenWhole = 0, takenSplit = 0;
  std::vector<std::string> whole = Keys({stream}, &takenWhole);
  std::vector<std::string> split = Keys(reads, &takenSplit);
  if (whole != split || takenWhole != stream.size() || takenSplit != stream.size()) std::abort();
  for (const std::string& k : whole) {
    if (k.empty() || k.size() > 4) std::abort();
    if (k.size() == 2 && k[0] == '\0') continue;
    unsigned char lead = static_cast<unsigned char>(k[0]);
    if (k.size() > 1 && lead < 0xC2) std::abort();
  }
  std::string answer = AnswerOf(stream, seed);
  size_t takenAnswer = 0;
  std::vector<std::string> answerKeys = Keys(Split(answer, seed / 7), &takenAnswer);
  if (answerKeys != std::vector<std::string>{std::string(2, '\0')} || takenAnswer != answer.size())
    std::abort();
  return 0;
}
