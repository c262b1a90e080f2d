// The "-lh5-" encoder: a search tree over the 8 KB window with one-step lazy
// matching, blocks of at most 16384 buffered bytes with their own Huffman
// codes, and the fall back to stored data when the stream would not be
// smaller than its input.  Its choices decide the size of every rebuilt image.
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
constexpr unsigned kTextSize = 2 * kDic + kMaxMatch;         // 16640
constexpr unsigned kNodeSize = kDic + 256;                   // 8448
// Child lists hang from heads behind the node entries of `forth`.  The head
// of (q, c) only has to be the same for the same q and c, so a wider spread
// than q + 16c keeps the lists short; the child found, and so the output, is
// the same for any spread.
constexpr unsigned kHashBits = 15;
// With kDic = 8192 this is 16384 + 32768 - 1 = 49151. The links are uint16_t and `back` stores
// head indices too, so kHashBits cannot grow to 16 without wider arrays.
constexpr unsigned kHashEnd = 2 * kDic + (1u << kHashBits) - 1;  // last head index, fits 16 bits
constexpr unsigned kBlockBufferSize = 16384;
// Text positions stay below 2 * kDic = 16384, so the top bit of a lastSeen entry is free for this
// flag.
constexpr uint16_t kPropagate = 0x8000;  // lastSeen value still to be carried upward

// Input moves from source through the sliding text to the search tree, which gives encode the
// longest match at each position. output buffers the chosen literals and matches while counting
// them, and sendBlock turns the counts into codes and writes the block through putBits and emit.
// The state is shared by all of these methods and reused for every module, so encode resets the
// tree and the block first, and encodeModuleData sets the input, the output and the totals before
// calling it.
struct Lh5Encoder {
  // ---- Search tree.
  uint8_t text[kTextSize];
  // Node numbers: 0 is null, 1 to kDic - 1 are inner nodes, and kDic to 2 * kDic - 1 are leaves
  // named by their text position. For depth, fanout and lastSeen, kDic + c instead means the root
  // for first byte c; leaves have no entry in these three.
  uint8_t depth[kNodeSize];
  uint8_t fanout[kNodeSize];
  // A recent text position of the string an inner node stands for. With kPropagate set, that
  // position has not been passed on to the parent yet.
  uint16_t lastSeen[kNodeSize];
  // Parent of a leaf or inner node. In a leaf slot, 0 means that the position is not in the tree.
  uint16_t up[2 * kDic];
  uint16_t back[2 * kDic];
  // Next sibling, ending in 0. It also links the free inner nodes from avail, and leads from a
  // replaced leaf to its successor.
  uint16_t forth[kHashEnd + 1];
  unsigned cursor = 0;
  unsigned avail = 0;
  unsigned matchPos = 0;
  unsigned matchLen = 0;
  // Source bytes in text from cursor onward. What lies behind them is old or zero data, so match
  // lengths are cut to this count.
  int lookahead = 0;

  // ---- Input.
  std::span<const uint8_t> source;
  size_t sourcePos = 0;
  uint32_t inputCount = 0;
  uint16_t crc = 0;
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
  unsigned subBitBuf = 0;
  // Free bits in the byte being filled, 1 to 8; 8 means that nothing is pending.
  int bitCount = 8;
  uint32_t packedCount = 0;
  bool storeFallback = false;

  // ---- Huffman construction scratch.
  int heapSize = 0;
  int16_t heap[kNC + 1];
  uint16_t left[2 * kNC - 1];
  uint16_t right[2 * kNC - 1];
  uint16_t lenCount[17];

  // Reads up to n source bytes into text at offset; counts them and folds
  // them into the CRC.
  int readSource(unsigned offset, unsigned n) {
    const size_t left = source.size() - sourcePos;
    const unsigned got = unsigned(left < n ? left : n);
    // Returning here also keeps memcpy away from the null data pointer that an empty span may
    // have.
    if (got == 0) return 0;
    std::memcpy(text + offset, source.data() + sourcePos, got);
    crc = crc16(std::span<const uint8_t>(text + offset, got), crc);
    sourcePos += got;
    inputCount += got;
    return int(got);
  }

  // Writes the low n bits of x, highest first; n is at most 16 and x must have no bits above them.
  // With 3 bits free, writing the five bits 10110 completes the byte with 101 and leaves 10 at the
  // top of the next, so bitCount becomes 6. Bits of x already sent remain above bit 7 of subBitBuf
  // and are dropped by the uint8_t cast.
  void putBits(int n, unsigned x) {
    if (n < bitCount) {
      bitCount -= n;
      subBitBuf |= x << bitCount;
      return;
    }
    n -= bitCount;
    emit(uint8_t(subBitBuf | (x >> n)));
    if (n < 8) {
      bitCount = 8 - n;
      subBitBuf = x << bitCount;
    } else {
      emit(uint8_t(x >> (n - 8)));
      bitCount = 16 - n;
      subBitBuf = x << bitCount;
    }
  }
  void emit(uint8_t byte) {
    // The limit is the number of source bytes read so far, not the whole source, so an early block
    // that grows can already force the fallback. A stream exactly as long as its input still
    // passes. For empty input the first byte fails the test, so it ends up stored.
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
    unsigned c = 0;
    // c is the number of significant bits in p. The code for c implies the top bit, so only the c
    // - 1 bits below it follow: p = 5 sends the code for 3 and then 01. p = 0 sends just the code
    // for 0.
    for (unsigned q = p; q; q >>= 1) ++c;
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
      // A group takes at most 1 + 8 * 3 = 25 bytes, so one that starts at 16359 or below still
      // fits into the 16384. The block is sent before the new symbol is counted, which keeps the
      // symbol out of the old block's codes.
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
      unsigned bitsOfP = 0;
      while (p) {
        p >>= 1;
        ++bitsOfP;
      }
      pFreq[bitsOfP]++;
    }
  }

  // ---- Search tree.
  static constexpr unsigned hash(unsigned p, unsigned c) {
    return 2 * kDic + (((p << 8 | c) * 2654435761u) >> (32 - kHashBits));
  }

  // Returns the child of q whose edge starts with byte c, or 0. Different pairs can share a list,
  // so up is compared as well; the sentinel in up[0] makes the search stop at the end of the list.
  unsigned child(unsigned q, unsigned c) {
    unsigned r = forth[hash(q, c)];
    up[0] = uint16_t(q);  // sentinel
    while (up[r] != q) r = forth[r];
    return r;
  }

  void makeChild(unsigned q, unsigned c, unsigned r) {
    const unsigned h = hash(q, c);
    const unsigned t = forth[h];
    forth[h] = uint16_t(r);
    forth[r] = uint16_t(t);
    back[t] = uint16_t(r);
    // The head counts as the first child's predecessor, so unlinking needs no special case. An
    // empty list has t = 0, and back[0] merely absorbs the write.
    back[r] = uint16_t(h);
    up[r] = uint16_t(q);
    fanout[q]++;
  }

  // Node n takes the place of node old in its sibling list.
  void takePlaceOf(unsigned old, unsigned n) {
    unsigned t = back[old];
    back[n] = uint16_t(t);
    forth[t] = uint16_t(n);
    t = forth[old];
    forth[n] = uint16_t(t);
    back[t] = uint16_t(n);
  }

  // Puts a new inner node where the strings of old and cursor part, at depth matchLen. The free
  // list must advance before takePlaceOf reuses forth[node], and old must leave its sibling list
  // before makeChild relinks it.
  void split(unsigned old) {
    const unsigned node = avail;
    avail = forth[node];
    fanout[node] = 0;
    takePlaceOf(old, node);
    up[node] = up[old];
    depth[node] = uint8_t(matchLen);
    lastSeen[node] = uint16_t(cursor);
    makeChild(node, text[matchPos + matchLen], old);
    makeChild(node, text[cursor + matchLen], cursor);
  }

  // Adds the string at cursor to the tree and leaves its longest match in matchPos and matchLen.
  // It relies on both still describing the previous position.
  void insertNode() {
    unsigned q, r;
    if (matchLen >= 4) {
      // A match of length n at the previous position means at least n - 1 here, one byte further
      // on. The search can thus start at that leaf and climb instead of descending from the root;
      // OR with kDic turns the position back into a leaf number.
      --matchLen;
      r = (matchPos + 1) | kDic;
      while ((q = up[r]) == 0) r = forth[r];
      while (depth[q] >= matchLen) {
        r = q;
        q = up[q];
      }
      unsigned t = q;
      // Flagged ancestors take the new position and lose their flag, and the first unflagged inner
      // node gets the flag. This renews the upper nodes now and then without a walk to the root
      // for every insertion.
      while (lastSeen[t] & kPropagate) {
        lastSeen[t] = uint16_t(cursor);
        t = up[t];
      }
      if (t < kDic) lastSeen[t] = uint16_t(cursor | kPropagate);
    } else {
      q = text[cursor] + kDic;
      const unsigned c = text[cursor + 1];
      if ((r = child(q, c)) == 0) {
        makeChild(q, c, cursor);
        matchLen = 1;
        return;
      }
      matchLen = 2;
    }
    for (;;) {
      unsigned j;
      if (r >= kDic) {
        j = kMaxMatch;
        matchPos = r;
      } else {
        j = depth[r];
        matchPos = lastSeen[r] & ~kPropagate & 0xFFFFu;
      }
      // Positions at or beyond cursor date from before the last slide of text, so their bytes now
      // lie kDic lower.
      if (matchPos >= cursor) matchPos -= kDic;
      const uint8_t* t1 = &text[cursor + matchLen];
      const uint8_t* t2 = &text[matchPos + matchLen];
      while (matchLen < j) {
        if (*t1 != *t2) {
          split(r);
          return;
        }
        ++matchLen;
        ++t1;
        ++t2;
      }
      if (matchLen >= kMaxMatch) break;
      lastSeen[r] = uint16_t(cursor);
      q = r;
      if ((r = child(q, *t1)) == 0) {
        makeChild(q, *t1, cursor);
        return;
      }
      ++matchLen;
    }
    // All kMaxMatch bytes agree, so the newer position replaces the old leaf, which also gives
    // shorter distances later.
    takePlaceOf(r, cursor);
    up[cursor] = uint16_t(q);
    up[r] = 0;
    forth[r] = uint16_t(cursor);  // the replaced leaf points to its successor
  }

  // Removes the leaf that used this slot kDic bytes ago, so that the slot can take the new
  // position. A zero parent means it was replaced or not yet used.
  void deleteNode() {
    if (up[cursor] == 0) return;
    unsigned r = back[cursor];
    unsigned s = forth[cursor];
    forth[r] = uint16_t(s);
    back[s] = uint16_t(r);
    r = up[cursor];
    up[cursor] = 0;
    // A root may keep any number of children, but an inner node left with one is merged away
    // below. A count of 256 is stored as 0 and still steps down correctly to 255.
    if (r >= kDic || --fanout[r] > 1) return;
    unsigned t = lastSeen[r] & ~kPropagate & 0xFFFFu;
    if (t >= cursor) t -= kDic;
    s = t;
    unsigned q = up[r];
    unsigned u;
    // Passes r's position upward before r goes, so that its ancestors do not keep one that has
    // left the window. With older positions lowered by kDic, the larger value is the newer; OR
    // with kDic restores the stored form.
    while ((u = lastSeen[q]) & kPropagate) {
      u &= ~kPropagate & 0xFFFFu;
      if (u >= cursor) u -= kDic;
      if (u > s) s = u;
      lastSeen[q] = uint16_t(s | kDic);
      q = up[q];
    }
    if (q < kDic) {
      if (u >= cursor) u -= kDic;
      if (u > s) s = u;
      lastSeen[q] = uint16_t(s | kDic | kPropagate);
    }
    // The byte behind r's string at a recent position identifies the one child left, which then
    // takes r's place among its siblings.
    s = child(r, text[t + depth[r]]);
    t = back[s];
    u = forth[s];
    forth[t] = uint16_t(u);
    back[u] = uint16_t(t);
    t = back[r];
    forth[t] = uint16_t(s);
    back[s] = uint16_t(t);
    t = forth[r];
    back[t] = uint16_t(s);
    forth[s] = uint16_t(t);
    up[s] = up[r];
    up[r] = 0;
    forth[r] = uint16_t(avail);
    avail = r;
  }

  void nextMatch() {
    --lookahead;
    if (++cursor == 2 * kDic) {
      // Slides the upper half and the lookahead down. Leaf numbers repeat every kDic positions, so
      // the tree itself needs no change.
      std::memmove(&text[0], &text[kDic], kDic + kMaxMatch);
      lookahead += readSource(kDic + kMaxMatch, kDic);
      cursor = kDic;
      if (verbose) std::fputc('.', stderr);
    }
    deleteNode();
    insertNode();
  }

  void initTree() {
    std::memset(text, 0, sizeof text);
    // The roots for the 256 first bytes: depth 1 stops the climb in insertNode, and a lastSeen
    // without the flag stops the upward carry.
    for (unsigned i = kDic; i < kNodeSize; ++i) {
      depth[i] = 1;
      lastSeen[i] = 0;
    }
    for (unsigned i = kDic; i < 2 * kDic; ++i) up[i] = 0;
    avail = 1;
    // Chains inner nodes 1 to 8191. They cannot run out, since each has at least two children and
    // there are at most 8192 leaves.
    for (unsigned i = 1; i < kDic - 1; ++i) forth[i] = uint16_t(i + 1);
    forth[kDic - 1] = 0;
    for (unsigned i = 2 * kDic; i <= kHashEnd; ++i) forth[i] = 0;
  }

  void initBlock() {
    buf[0] = 0;
    for (auto& f : cFreq) f = 0;
    for (auto& f : pFreq) f = 0;
    outputPos = 0;
    outputMask = 0;
    subBitBuf = 0;
    bitCount = 8;
  }

  void encode() {
    initTree();
    initBlock();
    lookahead = readSource(kDic, kDic + kMaxMatch);
    matchLen = 0;
    cursor = kDic;
    insertNode();
    if (int(matchLen) > lookahead) matchLen = unsigned(lookahead);
    while (lookahead > 0 && !storeFallback) {
      unsigned lastMatchLen = matchLen;
      const unsigned lastMatchPos = matchPos;
      nextMatch();
      if (int(matchLen) > lookahead) matchLen = unsigned(lookahead);
      // The match found at the previous position is held back until this one is known. If this one
      // is longer, or the old one is below the threshold, the previous byte goes out as a literal.
      if (matchLen > lastMatchLen || lastMatchLen < kThreshold) {
        output(text[cursor - 1], 0);
      } else {
        // cursor is already one past the start of the match, so 2 is subtracted to get the
        // distance less one: start 9000 and match 8995 give 9001 - 8995 - 2 = 4. The mask keeps
        // this right when text has slid in between.
        output(lastMatchLen + (256 - kThreshold), (cursor - lastMatchPos - 2) & (kDic - 1));
        while (--lastMatchLen > 0) nextMatch();
        if (int(matchLen) > lookahead) matchLen = unsigned(lookahead);
      }
    }
    if (!storeFallback) {
      sendBlock();
      // Pushes out a partly filled last byte; when nothing is pending, seven bits do not complete
      // a byte and none is added.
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
  // All calls share this one encoder, so two must not run at once. source must not point into
  // module, which can reallocate as it grows.
  Lh5Encoder* instance = encoderInstance();
  if (!instance) return EncodeStatus::OutOfMemory;
  Lh5Encoder& e = *instance;
  const size_t dataPosition = module.size();
  e.source = source;
  e.sourcePos = 0;
  e.inputCount = 0;
  e.crc = 0;
  e.packedCount = 0;
  e.verbose = verbose;
  e.out = &module;
  e.storeFallback = storeOnly;
  if (!storeOnly) e.encode();
  bool compressed = true;
  if (e.storeFallback) {
    // Drops whatever part of the stream was written. The count and CRC are taken anew from the
    // whole source, because the encoder may have stopped before reading all of it.
    module.resize(dataPosition);
    module.insert(module.end(), source.begin(), source.end());
    e.inputCount = uint32_t(source.size());
    e.packedCount = e.inputCount;
    e.crc = crc16(source);
    compressed = false;
  }
  packedSize = e.packedCount;
  originalSize = e.inputCount;
  dataCrc = e.crc;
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
