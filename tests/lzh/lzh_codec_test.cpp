// Encoder and round trips on the memory API.
#include <gtest/gtest.h>

#include <string>

#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"
#include "lzh_corpus.h"
#include "lzh_test_util.h"

namespace {

// Packs generated data in memory and checks the module that comes out. Most tests go through pack,
// which returns header, data and end byte in one vector, then headerOf for the fields and
// unpackModule for the content. Round trips show that nothing is lost, while pinned sizes and CRCs
// hold the encoder to the exact bits it chooses. The later tests call the Huffman builder and the
// ratio function directly, and capture the progress text on stdout and stderr.
std::vector<uint8_t> pack(const std::vector<uint8_t>& data, const std::string& name = "original.bin",
                          bool storeOnly = false) {
  PackOptions options;
  options.name = name;
  options.storeOnly = storeOnly;
  std::vector<uint8_t> archive;
  std::string error;
  EXPECT_TRUE(packModule(data, options, archive, &error)) << error;
  return archive;
}

LzhModuleHeader headerOf(const std::vector<uint8_t>& archive) {
  LzhModuleHeader h;
  EXPECT_TRUE(readModuleHeader(archive, h, true, nullptr));
  return h;
}

struct CorpusCase {
  const char* name;
  std::vector<uint8_t> data;
  char method;  // expected method digit
};

// The sizes 8192 and 8193 lie on and just past the 8 KB chunk boundary, where an off-by-one would
// show. Empty, one-byte and random input cannot shrink, so these must come out stored as method
// '0'.
std::vector<CorpusCase> corpus() {
  std::vector<uint8_t> repeats;
  for (int i = 0; i < 3000; ++i) repeats.push_back(uint8_t("abcabd"[i % 6]));
  return {
      {"empty", {}, '0'},
      {"one byte", {0x41}, '0'},
      {"8192 BIOS-like", lzhcorpus::biosLike(8192, 1), '5'},
      {"8193 BIOS-like", lzhcorpus::biosLike(8193, 2), '5'},
      {"8192 zeros", std::vector<uint8_t>(8192, 0), '5'},
      {"8193 0xFF", std::vector<uint8_t>(8193, 0xFF), '5'},
      {"short repeats", repeats, '5'},
      {"128 KB BIOS-like", lzhcorpus::biosLike(128 * 1024, 3), '5'},
      {"random", lzhcorpus::randomBytes(40000, 4), '0'},
  };
}

TEST(LzhCodec, RoundTripOverTheCorpus) {
  for (const CorpusCase& c : corpus()) {
    const std::vector<uint8_t> archive = pack(c.data);
    const LzhModuleHeader h = headerOf(archive);
    EXPECT_EQ(h.method[3], c.method) << c.name;
    EXPECT_EQ(h.originalSize, c.data.size()) << c.name;
    EXPECT_EQ(h.dataCrc, crc16(c.data)) << c.name;
    // header, data, one end byte
    EXPECT_EQ(archive.size(), 27 + 12 + size_t(h.packedSize) + 1) << c.name;
    // A zero byte where the next header would start ends the archive.
    EXPECT_EQ(archive.back(), 0) << c.name;
    // A compressed module must be strictly smaller than its input; equal size is the mark of a
    // stored one.
    if (c.method == '5') EXPECT_LT(h.packedSize, c.data.size()) << c.name;
    else EXPECT_EQ(h.packedSize, c.data.size()) << c.name;
    const UnpackResult r = unpackModule(archive);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_TRUE(r.data == c.data) << c.name;
  }
}

TEST(LzhCodec, FourMegabyteRoundTrip) {
  const std::vector<uint8_t> data = lzhcorpus::biosLike(4u << 20, 5);
  const std::vector<uint8_t> archive = pack(data);
  EXPECT_EQ(headerOf(archive).method[3], '5');
  const UnpackResult r = unpackModule(archive);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.data == data);
}

TEST(LzhCodec, SameInputGivesTheSameBytes) {
  const std::vector<uint8_t> a = lzhcorpus::biosLike(50000, 11);
  const std::vector<uint8_t> b = lzhcorpus::biosLike(3000, 12);
  const std::vector<uint8_t> first = pack(a);
  // Different data is packed in between so that anything left over in those arrays would change
  // the second result for a.
  pack(b);  // the encoder keeps its arrays between calls
  pack(lzhcorpus::randomBytes(9000, 13));
  EXPECT_TRUE(pack(a) == first);
  EXPECT_TRUE(pack(b) == pack(b));
}

TEST(LzhCodec, EncoderChoicesArePinned) {
  // Matches, lazy decisions, block cuts and Huffman codes decide the size of
  // every rebuilt image, and a round trip cannot see a change in them; any
  // change to the encoder's choices shows here.  Each size is at most that of
  // a longest-match search of the whole window (the 128 KB one: 67607).
  std::vector<uint8_t> repeats;
  for (int i = 0; i < 3000; ++i) repeats.push_back(uint8_t("abcabd"[i % 6]));
  lzhcorpus::Random rng(1);
  std::vector<uint8_t> threeLetters(30000);
  for (auto& b : threeLetters) b = uint8_t('a' + rng.below(3));
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    // The size alone would miss a change that swaps one code for another of equal length, so the
    // CRC of the packed bytes is pinned with it.
    uint32_t packedSize;
    uint16_t streamCrc;
  };
  const Case cases[] = {
      {"short repeats", repeats, 21, 0xB163},
      {"8193 0xFF", std::vector<uint8_t>(8193, 0xFF), 14, 0xF87F},
      {"8193 BIOS-like", lzhcorpus::biosLike(8193, 2), 5175, 0xADD7},
      {"three letters", threeLetters, 7337, 0x0140},
      {"128 KB BIOS-like", lzhcorpus::biosLike(128 * 1024, 3), 67604, 0x2C1B},  // six blocks
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> archive = pack(c.data);
    const LzhModuleHeader h = headerOf(archive);
    ASSERT_EQ(h.method[3], '5') << c.name;
    EXPECT_EQ(h.packedSize, c.packedSize) << c.name;
    // Only the compressed bytes are summed, without header and end byte, so the pinned values do
    // not depend on the module's name.
    EXPECT_EQ(crc16(std::span<const uint8_t>(archive).subspan(h.dataOffset, h.packedSize)), c.streamCrc) << c.name;
  }
}

TEST(LzhCodec, StoreOnlyAndEmptyInput) {
  // 5000 equal bytes would compress very well, so "-lh0-" here can only come from storeOnly.
  const std::vector<uint8_t> data = std::vector<uint8_t>(5000, 0x55);
  const std::vector<uint8_t> stored = pack(data, "m", true);
  const LzhModuleHeader h = headerOf(stored);
  EXPECT_EQ(std::string(h.method, 5), "-lh0-");
  EXPECT_EQ(h.packedSize, 5000u);
  // The data starts at 28: 27 header bytes and the one-letter name "m".
  EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin() + 28));
  EXPECT_EQ(unpackModule(stored).data, data);

  const std::vector<uint8_t> empty = pack({}, "empty");
  const LzhModuleHeader e = headerOf(empty);
  EXPECT_EQ(std::string(e.method, 5), "-lh0-");
  EXPECT_EQ(e.packedSize, 0u);
  EXPECT_EQ(e.originalSize, 0u);
  EXPECT_EQ(empty.size(), 27u + 5 + 1);
}

TEST(LzhCodec, NameAndLoadAddressGoIntoTheHeader) {
  PackOptions options;
  options.name = "MLString.BIN";
  // Both halves are read as hexadecimal: "4029" must give 0x4029, not decimal 4029.
  options.loadAddressText = "4029:0000";
  std::vector<uint8_t> archive;
  ASSERT_TRUE(packModule(lzhcorpus::biosLike(1000), options, archive, nullptr));
  const LzhModuleHeader h = headerOf(archive);
  EXPECT_EQ(h.name, "MLString.BIN");
  EXPECT_EQ(h.loadSegment, 0x4029);
  EXPECT_EQ(h.loadOffset, 0);
  EXPECT_EQ(h.dataOffset, 39u);

  std::string error;
  // The header's first byte holds the data offset less 2, that is 25 plus the name length. A name
  // of 230 gives 255, the most a byte can hold; 231 would need 256.
  options.name = std::string(231, 'x');
  EXPECT_FALSE(packModule({}, options, archive, &error));
  EXPECT_FALSE(error.empty());
  // The name is made valid again so that only the load address can cause the next failure.
  options.name = "ok";
  options.loadAddressText = "5000:00000";
  EXPECT_FALSE(packModule({}, options, archive, &error));
  EXPECT_FALSE(error.empty());
}

TEST(LzhCodec, HuffmanDepthIsLimitedTo16) {
  // Fibonacci frequencies make the deepest possible tree: 25 symbols give a
  // depth of 24 before the correction.
  constexpr int n = 25;
  // A binary tree over n leaves has n - 1 inner nodes, so 2n - 1 = 49 entries give every node a
  // number. A root of n or more is therefore an inner node.
  uint16_t freq[2 * n - 1] = {};
  uint16_t a = 1, b = 1;
  for (int i = 0; i < n; ++i) {
    freq[i] = a;
    const uint16_t next = uint16_t(a + b);
    a = b;
    b = next;
  }
  uint8_t len[n];
  uint16_t code[n];
  // The builder reports its length correction on stderr, so the capture has to start before the
  // call and end before the text is examined.
  testing::internal::CaptureStderr();
  const int root = buildHuffmanCode(n, freq, len, code);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_GE(root, n);
  EXPECT_NE(warnings.find("17"), std::string::npos);
  // Each code of length L takes 2^(16-L) of the 65536 possible 16-bit patterns: length 1 takes
  // 32768, length 16 takes 1. A sum of exactly 0x10000 means the code neither overlaps nor leaves
  // a gap; the decoder refuses both as "Bad table".
  uint32_t kraft = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(len[i], 1);
    EXPECT_LE(len[i], 16);
    kraft += 1u << (16 - len[i]);
  }
  EXPECT_EQ(kraft, 0x10000u);
  // Canonical codes: no code is a prefix of another.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j && len[i] <= len[j]) {
        // Dropping the extra low bits of the longer code leaves its prefix: 10 (length 2) shifted
        // by 1 gives 1, which differs from the code 0 of length 1. For equal lengths the shift is
        // 0 and the two codes must simply differ.
        EXPECT_NE(code[j] >> (len[j] - len[i]), code[i]) << i << " " << j;
      }

  // An even distribution needs no correction.
  uint16_t flat[2 * n - 1] = {};
  // With 25 equal weights the lengths are only 4 and 5, far below the limit of 16.
  for (int i = 0; i < n; ++i) flat[i] = 10;
  testing::internal::CaptureStderr();
  buildHuffmanCode(n, flat, len, code);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LzhCodec, RatioInTenthsOfAPercent) {
  struct Case {
    uint32_t packed, input;
    unsigned ratio;
  };
  // An empty input gives 0 instead of a division by zero, and 2/3 = 666.7 rounds up to 667. The
  // last row needs wide arithmetic: 429496730 times 10 is already just over 2^32.
  const Case cases[] = {{0, 0, 0},           {100, 100, 1000},      {463, 1000, 463},
                        {1, 3, 333},         {2, 3, 667},           {4000000000u, 4000000000u, 1000},
                        {429496730u, 4000000000u, 107}};
  for (const Case& c : cases) EXPECT_EQ(compressionRatio(c.packed, c.input), c.ratio) << c.packed << "/" << c.input;
}

TEST(LzhCodec, VerboseLinesGoToTheirStreams) {
  PackOptions options;
  options.name = "rand.bin";
  options.verbose = true;
  std::vector<uint8_t> archive;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(packModule(lzhcorpus::randomBytes(20000, 9), options, archive, nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Adding rand.bin  100.0%\n");
  EXPECT_EQ(err, "..");  // one dot per window moved on: 20000 bytes pass 16384 twice over the first read
}

}  // namespace
