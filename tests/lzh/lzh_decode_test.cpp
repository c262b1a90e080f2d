// The decoder on hand-made streams: the stream features it must follow and
// the broken streams it must refuse without leaving its arrays.
#include <gtest/gtest.h>

#include <string>

#include "lzh/lzh.h"
#include "lzh_test_util.h"

namespace {

using lzhtest::BitWriter;
using lzhtest::moduleOf;

TEST(LzhDecode, SingleSymbolBlockTakesNoBitsPerSymbol) {
  const auto stream = BitWriter().singleSymbolBlock(1000, 'A').bytes();
  EXPECT_EQ(stream.size(), 7u);  // 52 bits of block head, nothing per symbol
  const std::vector<uint8_t> expected(1000, 'A');
  const UnpackResult r = unpackModule(lzhtest::withCrcOf(moduleOf(stream, 1000), expected));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data, expected);
}

TEST(LzhDecode, MatchesAcrossTheChunkBoundary) {
  // 'a' literals up to just before 8192, a match of the previous byte, then
  // "bb": the match ends exactly at the boundary or crosses it.
  struct Case {
    unsigned literals;
    unsigned matchLength;
  };
  for (const Case c : {Case{8189, 3}, Case{8190, 4}, Case{8191, 256}, Case{8192, 3}}) {
    const auto stream = BitWriter()
                            .singleSymbolBlock(uint16_t(c.literals), 'a')
                            .singleSymbolBlock(1, 253 + c.matchLength, 0)
                            .singleSymbolBlock(2, 'b')
                            .bytes();
    const uint32_t size = c.literals + c.matchLength + 2;
    std::vector<uint8_t> expected(c.literals + c.matchLength, 'a');
    expected.push_back('b');
    expected.push_back('b');
    const UnpackResult r = unpackModule(lzhtest::withCrcOf(moduleOf(stream, size), expected));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.data, expected) << c.literals << "+" << c.matchLength;
  }
}

TEST(LzhDecode, DistanceReachesBackIntoTheEarlierChunk) {
  // 8192 distinct-ish literals, then a match with distance 8191 copying the
  // first bytes of the first chunk into the second.
  BitWriter w;
  std::vector<uint8_t> expected;
  for (unsigned i = 0; i < 8192; ++i) {
    w.singleSymbolBlock(1, i % 251);
    expected.push_back(uint8_t(i % 251));
  }
  // Distance 8191 = 2^12 + 4095: distance symbol 13 and 12 extra bits.  The
  // distance code needs real lengths here: symbols 12 and 13 of length 1.
  w.put(16, 1).put(5, 0).put(5, 0).put(9, 0).put(9, 256 + 4 - 3);  // one match symbol, length 4
  w.put(4, 14);  // 14 distance lengths
  for (int i = 0; i < 12; ++i) w.put(3, 0);
  w.put(3, 1).put(3, 1);
  w.put(1, 1).put(12, 4095);  // symbol 13 (code 1), then the low 12 bits
  for (int i = 0; i < 4; ++i) expected.push_back(expected[expected.size() - 8192]);
  const UnpackResult r = unpackModule(lzhtest::withCrcOf(moduleOf(w.bytes(), 8196), expected));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data, expected);
}

TEST(LzhDecode, DataRunningOutReadsAsZeroBitsAndIsACrcError) {
  // No data at all: a block of 0 symbols (taken as 65536), single symbol 0.
  // The content is decoded whole, and even a CRC that matches those zero
  // bytes (0) does not hide that the data ran out.
  const UnpackResult r = unpackModule(moduleOf({}, 5000));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.crcError);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.error, "CRC error");
  EXPECT_EQ(r.data, std::vector<uint8_t>(5000, 0));
}

TEST(LzhDecode, MethodsLh4AndLh0AndUnknown) {
  const auto stream = BitWriter().singleSymbolBlock(10, 'q').bytes();
  const UnpackResult lh4 = unpackModule(lzhtest::withCrcOf(moduleOf(stream, 10, '4'), std::vector<uint8_t>(10, 'q')));
  ASSERT_TRUE(lh4.ok) << lh4.error;
  EXPECT_EQ(lh4.data, std::vector<uint8_t>(10, 'q'));

  const std::vector<uint8_t> raw = {1, 2, 3, 4, 5};
  const UnpackResult lh0 = unpackModule(lzhtest::withCrcOf(moduleOf(raw, 5, '0'), raw));
  ASSERT_TRUE(lh0.ok) << lh0.error;
  EXPECT_EQ(lh0.data, raw);
  // A stored module shorter than its size: the bytes there are, a CRC error.
  const UnpackResult shortLh0 = unpackModule(lzhtest::withCrcOf(moduleOf(raw, 6, '0'), raw));
  EXPECT_FALSE(shortLh0.ok);
  EXPECT_TRUE(shortLh0.truncated);
  EXPECT_EQ(shortLh0.error, "CRC error");
  EXPECT_EQ(shortLh0.data, raw);

  const UnpackResult lh6 = unpackModule(moduleOf(stream, 10, '6'));
  EXPECT_FALSE(lh6.ok);
  EXPECT_TRUE(lh6.unknownMethod);
  EXPECT_EQ(lh6.error, "Unknown method: 54");
  std::vector<uint8_t> odd = moduleOf(stream, 10, '5');
  odd[2] = '+';  // "+lh5-"
  lzhtest::fixHeaderSum(odd);
  EXPECT_TRUE(unpackModule(odd).unknownMethod);
}

TEST(LzhDecode, BrokenStreamsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    const char* error;
  };
  auto head = [] { return BitWriter().put(16, 100); };
  std::vector<Case> cases;
  {
    BitWriter w = head();  // length-code length written as 7 + 10 = 17
    w.put(5, 19).put(3, 7).put(10, 0x3FF).put(1, 0);
    cases.push_back({"code length above 16", w.bytes(), "Bad table"});
  }
  {
    BitWriter w = head();  // lengths 1, 1, 1, 1: twice the code space, a multiple of 2^16
    w.put(5, 4).put(3, 1).put(3, 1).put(3, 1).put(2, 0).put(3, 1);
    cases.push_back({"over-subscribed code", w.bytes(), "Bad table"});
  }
  {
    BitWriter w = head();  // a single length 1: half the code space
    w.put(5, 1).put(3, 1);
    cases.push_back({"incomplete code", w.bytes(), "Bad table"});
  }
  {
    BitWriter w = head();
    w.put(5, 20);
    cases.push_back({"more length-code lengths than symbols", w.bytes(), "Bad table"});
  }
  {
    BitWriter w = head();
    w.put(5, 0).put(5, 25);
    cases.push_back({"single length-code symbol out of range", w.bytes(), "Bad table"});
  }
  {
    BitWriter w = head();
    w.put(5, 0).put(5, 0).put(9, 0).put(9, 511);
    cases.push_back({"single literal/length symbol out of range", w.bytes(), "Bad table"});
  }
  {
    BitWriter w = head();  // length code: symbol 2 only; a zero run of 20 + 511
    w.put(5, 0).put(5, 2).put(9, 510).put(9, 511);
    cases.push_back({"zero run past the list", w.bytes(), "Bad table"});
  }
  {
    BitWriter w = head();
    w.put(5, 0).put(5, 0).put(9, 0).put(9, 0).put(4, 15);
    cases.push_back({"more distance lengths than symbols", w.bytes(), "Bad table"});
  }
  cases.push_back({"match before the start", BitWriter().singleSymbolBlock(1, 256, 0).bytes(), "Bad match distance"});
  cases.push_back(
      {"match reaching one byte too far",
       // distance 2 (symbol 2 and its extra bit) after 2 bytes
       BitWriter().singleSymbolBlock(2, 'z').singleSymbolBlock(1, 256, 2).put(1, 0).bytes(),
       "Bad match distance"});
  for (const Case& c : cases) {
    const UnpackResult r = unpackModule(moduleOf(c.stream, 100));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_TRUE(r.data.empty()) << c.what;
  }
}

TEST(LzhDecode, HeaderProblemsGiveTheirMessages) {
  const auto stream = BitWriter().singleSymbolBlock(10, 'q').bytes();
  std::vector<uint8_t> badSum = moduleOf(stream, 10);
  badSum[1] ^= 1;
  EXPECT_EQ(unpackModule(badSum).error, "Header sum error");
  EXPECT_EQ(unpackModule(std::vector<uint8_t>{0}).error, "No module");
  EXPECT_EQ(unpackModule(std::vector<uint8_t>{30, 0, '-', 'l'}).error, "Can't read");
  std::vector<uint8_t> huge = moduleOf(stream, 0xFFFFFFFF);
  EXPECT_EQ(unpackModule(huge).error, "Module too large");
}

TEST(LzhDecode, NeverReadsPastTheGivenBytes) {
  // The module is cut short inside its data: what is missing reads as zero
  // bits, so decoding ends normally or with a table error, never outside.
  std::vector<uint8_t> data;
  for (int i = 0; i < 20000; ++i) data.push_back(uint8_t((i * 7) ^ (i >> 5)));
  PackOptions options;
  options.name = "cut";
  std::vector<uint8_t> archive;
  ASSERT_TRUE(packModule(data, options, archive, nullptr));
  for (size_t keep : {size_t(30), size_t(40), size_t(100), archive.size() / 2}) {
    std::vector<uint8_t> cut(archive.begin(), archive.begin() + std::ptrdiff_t(keep));
    const UnpackResult r = unpackModule(cut);
    if (r.ok) {
      EXPECT_EQ(r.data.size(), data.size());
    }
  }
}

}  // namespace
