// Test and benchmark data for the LZH codec, made on the spot from a fixed
// seed: BIOS-like bytes (x86-style code, tables, message text, runs of 0x00
// and 0xFF) and random bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lzhcorpus {

struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return unsigned(next() % n); }
};

inline std::vector<uint8_t> randomBytes(size_t size, uint64_t seed = 1) {
  Random rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(rng.next());
  return out;
}

// Bytes that look like a BIOS module: stretches of code built from a small
// set of instruction patterns, tables of records, message text, and padding.
inline std::vector<uint8_t> biosLike(size_t size, uint64_t seed = 7) {
  static const char* const kWords[] = {"Press", "DEL", "to", "enter", "SETUP", "Memory", "Test", "CPU", "Clock",
                                       "Error", "Keyboard", "Floppy", "Hard", "Disk", "Boot", "Sector", "Virus",
                                       "Warning", "Primary", "Master", "Slave", "Secondary", "Enabled", "Disabled",
                                       "Auto", "None", "Award", "PCI", "IRQ", "Date", "Time", "Shadow"};
  static const uint8_t kOps[][4] = {{0x8B, 0x46, 0, 0}, {0x89, 0x46, 0, 0}, {0xE8, 0, 0, 0}, {0x74, 0, 0, 0},
                                    {0x75, 0, 0, 0},    {0xB8, 0, 0, 0},    {0x50, 0, 0, 0}, {0x58, 0, 0, 0},
                                    {0xC3, 0, 0, 0},    {0xCD, 0x10, 0, 0}, {0x3C, 0, 0, 0}, {0xEB, 0, 0, 0},
                                    {0x2E, 0x8A, 0x07, 0}, {0xE6, 0x80, 0, 0}, {0xBA, 0xF8, 0x0C, 0}};
  static const int kOpLen[] = {3, 3, 3, 2, 2, 3, 1, 1, 1, 2, 2, 2, 3, 2, 3};
  Random rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const unsigned kind = rng.below(10);
    if (kind < 5) {  // code
      const unsigned n = 64 + rng.below(1024);
      for (unsigned i = 0; i < n; ++i) {
        const unsigned op = rng.below(15);
        out.push_back(kOps[op][0]);
        for (int k = 1; k < kOpLen[op]; ++k)
          out.push_back(kOps[op][k] != 0 ? kOps[op][k] : uint8_t(rng.below(4) == 0 ? rng.next() : rng.below(16)));
      }
    } else if (kind < 7) {  // table of records
      const unsigned records = 8 + rng.below(64);
      const unsigned width = 4 + rng.below(12);
      unsigned value = rng.below(256);
      for (unsigned r = 0; r < records; ++r) {
        for (unsigned k = 0; k < width; ++k) out.push_back(uint8_t(k == 0 ? value : (k * 17 + r) & 0x3F));
        value += 1 + rng.below(3);
      }
    } else if (kind < 9) {  // text
      const unsigned words = 4 + rng.below(24);
      for (unsigned w = 0; w < words; ++w) {
        const char* word = kWords[rng.below(32)];
        out.insert(out.end(), word, word + std::strlen(word));
        out.push_back(w + 1 == words ? 0 : ' ');
      }
    } else {  // padding
      const unsigned n = 16 + rng.below(rng.below(8) == 0 ? 8192 : 512);
      out.insert(out.end(), n, rng.below(2) ? 0xFF : 0x00);
    }
  }
  out.resize(size);
  return out;
}

}  // namespace lzhcorpus
