// The "-lh5-" encoder: hash chains over the 8 KB window (three-byte hash,
// bounded chain walks, nearest of the longest matches found) with one-step
// lazy matching, blocks of at most 16384 buffered bytes with their own
// Huffman codes, and the fall back to stored data when the stream would not
// be smaller than its input.  Its choices decide the size of every rebuilt
// image; the same input always gives the same bytes.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "lzh/lzh.h"
#include "lzh/lzh_format.h"
#include "lzh/lzh_internal.h"

namespace {

using lzhfmt::kCBIT;
using lzhfmt::kDic;
using lzhfmt::kMaxMatch;
using lzhfmt::kNC;
using lzhfmt::kNP;
using lzhfmt::kNT;
using lzhfmt::kPBIT;
using lzhfmt::kTBIT;
using lzhfmt::kThreshold;
constexpr unsigned kBlockBufferSize = 16384;
constexpr unsigned kWindowMask = kDic - 1;

// The match search.  A chain holds every earlier position of the window
// whose next three bytes hash alike, nearest first; a walk looks at no more
// than kMaxChain of them, a quarter of that once the match to beat is
// kGoodLength long, and stops at a match of kMaxMatch bytes, which is also
// taken without looking one byte further for a longer one.  On the field-like
// module set and the BIOS-like corpus these limits give output no larger
// than a search of the whole window does, in about half its time.
constexpr unsigned kHashBits = 15;
constexpr unsigned kMaxChain = 512;
constexpr unsigned kGoodLength = 16;

struct Lh5Encoder {
  // ---- Match search.  Positions are counted on over every input the
  // encoder is given (input byte i is at inputBase + i), so the entries
  // another input left behind lie more than a window back and are never
  // followed: the tables need no clearing between inputs.
  uint32_t head[1u << kHashBits];
  uint32_t prev[kDic];
  uint32_t inputBase = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  unsigned matchPos = 0;
  unsigned matchLen = 0;

  // ---- Input.
  uint32_t inputCount = 0;
  bool verbose = false;

  // ---- Block buffer and codes.
  uint8_t buf[kBlockBufferSize];
  // Holds groups of one flag byte and up to eight entries: a literal takes one byte, a match three
  // (low byte of the length symbol, then the distance high byte first).
  unsigned bufSize = kBlockBufferSize;
  unsigned outputPos = 0;
  unsigned outputMask = 0;
  unsigned flagPos = 0;
  uint16_t cFreq[2 * kNC - 1];
  uint16_t pFreq[2 * kNP - 1];
  uint16_t tFreq[2 * kNT - 1];
  uint8_t cLen[kNC];
  uint16_t cCode[kNC];
  // Shared by the code for the code lengths and the distance code, which therefore have to be
  // built and used one after the other within a block.
  uint8_t ptLen[kNT];
  uint16_t ptCode[kNT];

  // ---- Bit writer.
  std::vector<uint8_t>* out = nullptr;
  uint64_t pendingBits = 0;  // the low pendingCount bits are still to go out
  int pendingCount = 0;
  uint32_t packedCount = 0;
  bool storeFallback = false;

  // ---- Huffman construction scratch.
  int heapSize = 0;
  int16_t heap[kNC + 1];
  uint16_t left[2 * kNC - 1];
  uint16_t right[2 * kNC - 1];
  uint16_t lenCount[17];

  // Appends the n low bits of x (n at most 16), first bit first; whole bytes
  // go out as they fill.
  void putBits(int n, unsigned x) {
    pendingBits = pendingBits << n | (x & ((1u << n) - 1));
    pendingCount += n;
    while (pendingCount >= 8) {
      pendingCount -= 8;
      emit(uint8_t(pendingBits >> pendingCount));
    }
  }
  void emit(uint8_t byte) {
    if (packedCount < inputCount) {
      out->push_back(byte);
      ++packedCount;
    } else {
      storeFallback = true;
    }
  }

  // ---- Huffman codes.
  void downHeap(int i, const uint16_t* freq) {
    // Sifts entry i down a heap that starts at index 1 and keeps the least frequent node at the
    // top.
    const int k = heap[i];
    int j;
    while ((j = 2 * i) <= heapSize) {
      if (j < heapSize && freq[heap[j]] > freq[heap[j + 1]]) ++j;
      if (freq[k] <= freq[heap[j]]) break;
      heap[i] = heap[j];
      i = j;
    }
    heap[i] = int16_t(k);
  }

  void countLengths(int node, int n, int level) {
    // Iterative walk: the tree can be deeper than the recursion should go.
    struct Item {
      int node;
      int level;
    };
    Item stack[2 * kNC];
    int top = 0;
    stack[top++] = {node, level};
    while (top > 0) {
      const Item it = stack[--top];
      if (it.node < n) {
        // Deeper leaves are counted as length 16, which can oversubscribe the code; makeLengths
        // repairs that.
        lenCount[it.level < 16 ? it.level : 16]++;
      } else {
        // Right first so that the left subtree is counted first.
        stack[top++] = {right[it.node], it.level + 1};
        stack[top++] = {left[it.node], it.level + 1};
      }
    }
  }

  void makeLengths(int root, int n, uint8_t* len, const uint16_t* order) {
    for (auto& c : lenCount) c = 0;
    countLengths(root, n, 0);
    uint32_t cum = 0;
    // Sums the code space used, in units of one 16-bit code: a length i takes 2^(16 - i), and a
    // complete code comes to 0x10000.
    for (int i = 16; i > 0; --i) cum += uint32_t(lenCount[i]) << (16 - i);
    while (cum > 0x10000) {
      std::fputs("17", stderr);
      // Each round drops one 16-bit code and replaces a shorter code of length i by two of length
      // i + 1. The number of symbols stays the same, and the space used falls by exactly one unit.
      lenCount[16]--;
      for (int i = 15; i > 0; --i) {
        if (lenCount[i] != 0) {
          lenCount[i]--;
          lenCount[i + 1] += 2;
          break;
        }
      }
      --cum;
    }
    // order lists the symbols as the tree merged them, rarest first, so the longest codes go to
    // the rarest symbols.
    for (int i = 16; i > 0; --i) {
      for (int k = lenCount[i]; k > 0; --k) len[*order++] = uint8_t(i);
    }
  }

  void makeCodes(int n, const uint8_t* len, uint16_t* code) {
    uint16_t start[18] = {};
    // Needs lenCount as makeLengths just left it. For lengths 1, 2, 2 the starts are 0 for length
    // 1 and (0 + 1) << 1 = 2 for length 2, giving the codes 0, 10 and 11.
    for (int i = 1; i <= 16; ++i) start[i + 1] = uint16_t((start[i] + lenCount[i]) << 1);
    for (int i = 0; i < n; ++i) code[i] = start[len[i]]++;
  }

  // Builds the code for n symbols; returns the root (a symbol when fewer than
  // two symbols occur).  freq must hold 2n - 1 entries.
  int makeTree(int n, uint16_t* freq, uint8_t* len, uint16_t* code) {
    int avail = n;
    heapSize = 0;
    heap[1] = 0;
    for (int i = 0; i < n; ++i) {
      len[i] = 0;
      if (freq[i]) heap[++heapSize] = int16_t(i);
    }
    if (heapSize < 2) {
      // All lengths are 0 here, so putBits later writes no bits for this symbol; the block header
      // names it instead. When no symbol occurs, the root is symbol 0.
      code[heap[1]] = 0;
      return heap[1];
    }
    for (int i = heapSize / 2; i >= 1; --i) downHeap(i, freq);
    uint16_t* order = code;  // the output order is kept in code until the codes are made
    int k;
    do {
      const int i = heap[1];
      if (i < n) *order++ = uint16_t(i);
      heap[1] = heap[heapSize--];
      downHeap(1, freq);
      const int j = heap[1];
      if (j < n) *order++ = uint16_t(j);
      k = avail++;
      // The root's entry ends up as the sum of all frequencies, which sendBlock reads as the
      // number of symbols in the block.
      freq[k] = uint16_t(freq[i] + freq[j]);
      heap[1] = int16_t(k);
      downHeap(1, freq);
      left[k] = uint16_t(i);
      right[k] = uint16_t(j);
    } while (heapSize > 1);
    uint16_t sorted[kNC];
    // makeCodes overwrites code, so the order has to be copied out first. The size of sorted
    // limits n to kNC.
    std::memcpy(sorted, code, sizeof(uint16_t) * size_t(order - code));
    makeLengths(k, n, len, sorted);
    makeCodes(n, len, code);
    return k;
  }

  // Counts the symbols that writeCLen will write, so both must split zero runs in the same way;
  // otherwise a symbol without a code could be written.
  void countTFreq() {
    for (auto& f : tFreq) f = 0;
    int n = kNC;
    while (n > 0 && cLen[n - 1] == 0) --n;
    int i = 0;
    while (i < n) {
      const int k = cLen[i++];
      if (k == 0) {
        int count = 1;
        while (i < n && cLen[i] == 0) {
          ++i;
          ++count;
        }
        if (count <= 2) tFreq[0] = uint16_t(tFreq[0] + count);
        else if (count <= 18) tFreq[1]++;
        else if (count == 19) {
          tFreq[0]++;
          tFreq[1]++;
        } else tFreq[2]++;
      } else {
        tFreq[k + 2]++;
      }
    }
  }

  void writePtLen(int n, int nbit, int special) {
    while (n > 0 && ptLen[n - 1] == 0) --n;
    putBits(nbit, unsigned(n));
    int i = 0;
    while (i < n) {
      const int k = ptLen[i++];
      // Lengths up to 6 take three bits; longer ones are a row of ones closed by a zero. Length 7
      // is 1110 and length 9 is 111110.
      if (k <= 6) putBits(3, unsigned(k));
      else putBits(k - 3, (1u << (k - 3)) - 2);
      // After the third length, two bits tell how many of the next three are zero and left out. A
      // special of -1 matches no index and turns this off.
      if (i == special) {
        while (i < 6 && ptLen[i] == 0) ++i;
        putBits(2, unsigned(i - 3) & 3);
      }
    }
  }

  void writeCLen() {
    int n = kNC;
    while (n > 0 && cLen[n - 1] == 0) --n;
    putBits(kCBIT, unsigned(n));
    int i = 0;
    while (i < n) {
      int k = cLen[i++];
      if (k == 0) {
        int count = 1;
        while (i < n && cLen[i] == 0) {
          ++i;
          ++count;
        }
        if (count <= 2) {
          for (k = 0; k < count; ++k) putBits(ptLen[0], ptCode[0]);
        } else if (count <= 18) {
          putBits(ptLen[1], ptCode[1]);
          putBits(4, unsigned(count - 3));
        } else if (count == 19) {
          putBits(ptLen[0], ptCode[0]);
          putBits(ptLen[1], ptCode[1]);
          putBits(4, 15);
        } else {
          putBits(ptLen[2], ptCode[2]);
          putBits(kCBIT, unsigned(count - 20));
        }
      } else {
        putBits(ptLen[k + 2], ptCode[k + 2]);
      }
    }
  }

  void encodeP(unsigned p) {
    const unsigned c = unsigned(std::bit_width(p));
    putBits(ptLen[c], ptCode[c]);
    if (c > 1) putBits(int(c) - 1, p & (0xFFFFu >> (17 - c)));
  }

  void sendBlock() {
    int root = makeTree(kNC, cFreq, cLen, cCode);
    const unsigned size = cFreq[root];
    putBits(16, size);
    // A root below the alphabet size is a lone symbol: a zero count followed by the symbol then
    // stands in for the list of lengths.
    if (root >= kNC) {
      countTFreq();
      root = makeTree(kNT, tFreq, ptLen, ptCode);
      if (root >= kNT) {
        writePtLen(kNT, kTBIT, 3);
      } else {
        putBits(kTBIT, 0);
        putBits(kTBIT, unsigned(root));
      }
      // Has to come before the distance code is built below, because that overwrites ptLen and
      // ptCode.
      writeCLen();
    } else {
      putBits(kTBIT, 0);
      putBits(kTBIT, 0);
      putBits(kCBIT, 0);
      putBits(kCBIT, unsigned(root));
    }
    root = makeTree(kNP, pFreq, ptLen, ptCode);
    if (root >= kNP) {
      writePtLen(kNP, kPBIT, -1);
    } else {
      putBits(kPBIT, 0);
      putBits(kPBIT, unsigned(root));
    }
    unsigned pos = 0;
    unsigned flags = 0;
    for (unsigned i = 0; i < size; ++i) {
      if (i % 8 == 0) flags = buf[pos++];
      else flags <<= 1;
      if (flags & 0x80) {
        // buf keeps just the low byte of a match's length symbol; the flag bit tells that 256 must
        // be added back.
        putBits(cLen[buf[pos] + 256], cCode[buf[pos] + 256]);
        ++pos;
        unsigned k = unsigned(buf[pos]) << 8;
        k += buf[pos + 1];
        pos += 2;
        encodeP(k);
      } else {
        putBits(cLen[buf[pos]], cCode[buf[pos]]);
        ++pos;
      }
      if (storeFallback) return;
    }
    for (int i = 0; i < kNC; ++i) cFreq[i] = 0;
    for (int i = 0; i < kNP; ++i) pFreq[i] = 0;
  }

  void output(unsigned c, unsigned p) {
    if ((outputMask >>= 1) == 0) {
      outputMask = 0x80;
      if (outputPos >= bufSize - 24) {
        sendBlock();
        if (storeFallback) return;
        outputPos = 0;
      }
      flagPos = outputPos++;
      buf[flagPos] = 0;
    }
    buf[outputPos++] = uint8_t(c);
    cFreq[c]++;
    if (c >= 256) {
      buf[flagPos] |= uint8_t(outputMask);
      buf[outputPos++] = uint8_t(p >> 8);
      buf[outputPos++] = uint8_t(p);
      pFreq[std::bit_width(p)]++;
    }
  }

  // ---- Match search.
  static unsigned hashAt(const uint8_t* p) {
    const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  static uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }

  // Length of the common prefix of a and b, at most limit; eight bytes a step.
  static unsigned commonLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
    unsigned n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) {
        const uint64_t d = x ^ y;
        if constexpr (std::endian::native == std::endian::little) return n + unsigned(std::countr_zero(d)) / 8;
        else return n + unsigned(std::countl_zero(d)) / 8;
      }
      n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }

  // Takes the next input: positions go on from those of the last one, and
  // start again with the chain heads cleared at the first input and where
  // they would run out of 32 bits.  The links need no clearing: a walk reads
  // only those of positions of this input, reached from a head.
  void beginInput(std::span<const uint8_t> input) {
    if (inputBase == 0 || uint64_t(inputBase) + input.size() + 2 * kDic > UINT32_MAX) {
      std::memset(head, 0, sizeof head);
      inputBase = kDic;
    }
    data = input.data();
    dataSize = input.size();
  }
  // Puts the last input more than a window behind the next one.
  void endInput() { inputBase += uint32_t(dataSize) + kDic; }

  // Enters pos into its chain (three bytes must follow it); gives the chain's
  // previous first entry.
  uint32_t insert(size_t pos) {
    const unsigned h = hashAt(data + pos);
    const uint32_t here = inputBase + uint32_t(pos);
    const uint32_t candidate = head[h];
    head[h] = here;
    prev[here & kWindowMask] = candidate;
    return candidate;
  }
  void insertIfRoom(size_t pos) {
    if (dataSize - pos >= kThreshold) insert(pos);
  }

  // Enters pos and finds its match: matchLen and matchPos, the nearest start
  // of the longest match found within the window (distances 1 to kDic - 1).
  // lengthToBeat is the match of the position before: only a longer one is
  // of use here (a lazy match), so matchLen is 0 when there is none, as when
  // the longest is shorter than kThreshold.
  void findMatch(size_t pos, unsigned lengthToBeat) {
    matchLen = 0;
    const size_t left = dataSize - pos;
    if (left < kThreshold) return;
    const unsigned limit = unsigned(left < kMaxMatch ? left : kMaxMatch);
    const uint32_t here = inputBase + uint32_t(pos);
    uint32_t candidate = insert(pos);
    unsigned best = lengthToBeat < kThreshold ? kThreshold - 1 : lengthToBeat;
    if (best >= limit) return;
    unsigned chain = lengthToBeat >= kGoodLength ? kMaxChain / 4 : kMaxChain;
    const uint8_t* cur = data + pos;
    const uint16_t start = load16(cur);
    uint16_t end = load16(cur + best - 1);
    while (here - candidate < kDic && chain-- > 0) {
      const uint8_t* old = data + (candidate - inputBase);
      if (load16(old + best - 1) == end && load16(old) == start) {
        const unsigned len = commonLength(old, cur, limit);
        if (len > best) {
          best = len;
          matchLen = len;
          matchPos = candidate - inputBase;
          if (len >= limit) break;
          end = load16(cur + best - 1);
        }
      }
      candidate = prev[candidate & kWindowMask];
    }
  }

  // The input read so far counts from where the stream is at pos: what a
  // reader of 8 KB windows with kMaxMatch bytes of look-ahead has taken in
  // (the store fall back compares the output with it).  With verbose, a dot
  // per window passed.
  void reach(size_t from, size_t to) {
    const size_t window = (to / kDic + 1) * kDic + kMaxMatch;
    inputCount = uint32_t(window < dataSize ? window : dataSize);
    if (verbose)
      for (size_t k = from / kDic; k < to / kDic; ++k) std::fputc('.', stderr);
  }

  void initBlock() {
    buf[0] = 0;
    for (auto& f : cFreq) f = 0;
    for (auto& f : pFreq) f = 0;
    outputPos = 0;
    outputMask = 0;
    pendingBits = 0;
    pendingCount = 0;
  }

  void encode() {
    initBlock();
    const size_t n = dataSize;
    size_t pos = 0;
    reach(0, 0);
    findMatch(0, 0);
    while (pos < n && !storeFallback) {
      const unsigned lastLen = matchLen;
      const unsigned lastPos = matchPos;
      reach(pos, pos + 1);
      findMatch(pos + 1, lastLen);
      if (matchLen > lastLen || lastLen < kThreshold) {
        output(data[pos], 0);
        ++pos;
        continue;
      }
      output(lastLen + (256 - kThreshold), unsigned(pos - lastPos - 1) & (kDic - 1));
      const size_t end = pos + lastLen;
      for (size_t p = pos + 2; p < end; ++p) insertIfRoom(p);
      findMatch(end, 0);
      reach(pos + 1, end);
      pos = end;
    }
    if (!storeFallback) {
      sendBlock();
      putBits(7, 0);
    }
  }
};

Lh5Encoder* encoderInstance() {
  // Allocated at the first use and kept for the program's lifetime.
  // Null when the memory cannot be had; the caller reports it.
  static Lh5Encoder* instance = new (std::nothrow) Lh5Encoder;
  return instance;
}

// Ratio in tenths of a percent, kept inside 32 bits.
unsigned ratioOf(uint32_t packed, uint32_t input) {
  // Scales by 1000 in three steps, dividing input instead once packed could overflow. 500 of 1500
  // bytes gives 500750 / 1500 = 333, or 33.3%.
  for (int i = 0; i < 3; ++i) {
    if (packed <= 429496729u) packed *= 10;
    else input /= 10;
  }
  if (uint32_t(packed + (input >> 1)) < packed) {
    packed >>= 1;
    input >>= 1;
  }
  if (input == 0) return 0;
  return (packed + (input >> 1)) / input;
}

}  // namespace

// Encodes source after the bytes already in module.  Returns Stored when the
// data is stored instead (method "-lh0-"): then module holds the source bytes.
EncodeStatus encodeModuleData(std::span<const uint8_t> source, bool storeOnly, bool verbose,
                              std::vector<uint8_t>& module, uint32_t& packedSize, uint32_t& originalSize,
                              uint16_t& dataCrc) {
  Lh5Encoder* instance = encoderInstance();
  if (!instance) return EncodeStatus::OutOfMemory;
  Lh5Encoder& e = *instance;
  const size_t dataPosition = module.size();
  e.inputCount = 0;
  e.packedCount = 0;
  e.verbose = verbose;
  e.out = &module;
  // Positions are counted in 32 bits with two windows to spare; anything
  // larger is stored (sizes are 32-bit fields of the header anyway).
  e.storeFallback = storeOnly || source.size() > UINT32_MAX - 4 * kDic;
  if (!e.storeFallback) {
    // The stream is never longer than its input.
    const size_t most = dataPosition + source.size();
    if (module.capacity() < most) module.reserve(std::max(most, 2 * module.capacity()));
    e.beginInput(source);
    e.encode();
    e.endInput();
  }
  bool compressed = true;
  if (e.storeFallback) {
    module.resize(dataPosition);
    module.insert(module.end(), source.begin(), source.end());
    e.inputCount = uint32_t(source.size());
    e.packedCount = e.inputCount;
    compressed = false;
  }
  packedSize = e.packedCount;
  originalSize = e.inputCount;
  dataCrc = crc16(source);
  e.out = nullptr;
  return compressed ? EncodeStatus::Compressed : EncodeStatus::Stored;
}

unsigned compressionRatio(uint32_t packed, uint32_t input) { return ratioOf(packed, input); }

void printAddingLine(const std::string& name) {
  std::printf("Adding %s ", name.c_str());
  std::fflush(stdout);
}

void printPackRatio(uint32_t packedSize, uint32_t originalSize) {
  const unsigned r = ratioOf(packedSize, originalSize);
  std::printf(" %u.%u%%\n", r / 10, r % 10);
  std::fflush(stdout);
}

bool packModuleData(std::span<const uint8_t> data, const PackOptions& options, std::vector<uint8_t>& module,
                    LzhModuleHeader* headerOut, std::string* error) {
  LzhModuleHeader header;
  header.name = options.name;
  LoadAddress address;
  if (!parseLoadAddress(options.loadAddressText, address, error)) return false;
  header.loadOffset = address.offset;
  header.loadSegment = address.segment;
  if (data.size() > UINT32_MAX) {
    if (error) *error = "Module too large";
    return false;
  }
  // Placeholder header first, so the data lands behind it.
  if (!writeModuleHeader(header, module, error)) return false;
  // Out before the dots that the encoder writes on standard error.
  if (options.verbose) printAddingLine(header.name);
  const EncodeStatus encoded = encodeModuleData(data, options.storeOnly, options.verbose, module,
                                                header.packedSize, header.originalSize, header.dataCrc);
  if (encoded == EncodeStatus::OutOfMemory) {
    if (error) *error = kLzhOutOfMemory;
    return false;
  }
  // Sizes, CRC and method are known only now. The final header is copied over the placeholder, so
  // both must have the same length or the data behind would be damaged.
  header.method[3] = encoded == EncodeStatus::Compressed ? '5' : '0';
  std::vector<uint8_t> finalHeader;
  writeModuleHeader(header, finalHeader, nullptr);
  std::copy(finalHeader.begin(), finalHeader.end(), module.begin());
  if (options.verbose) printPackRatio(header.packedSize, header.originalSize);
  if (headerOut) {
    readModuleHeader(module, *headerOut, false, nullptr);
  }
  return true;
}

bool packModule(std::span<const uint8_t> data, const PackOptions& options, std::vector<uint8_t>& archive,
                std::string* error) {
  archive.clear();
  if (!packModuleData(data, options, archive, nullptr, error)) return false;
  // A zero where the next header's size would stand marks the end of an LZH archive.
  archive.push_back(0x00);
  return true;
}

int buildHuffmanCode(int n, uint16_t* freq, uint8_t* len, uint16_t* code) {
  // The scratch arrays hold at most kNC symbols. A result of 0 also occurs for a valid code whose
  // lone symbol is 0.
  if (n < 1 || n > kNC) return 0;
  Lh5Encoder* e = encoderInstance();
  return e ? e->makeTree(n, freq, len, code) : 0;
}
