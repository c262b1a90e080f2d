// Module header: layout, sum, CRC-16, load address, refusals.
#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "lzh/lzh.h"
#include "lzh_test_util.h"

namespace {

// These tests work on byte vectors in memory, with no files. The CRC is held against a known value
// and a plain bit-by-bit loop. Headers are produced by writeModuleHeader, checked at fixed
// positions, then read back by readModuleHeader, either as written or with single bytes patched.
// The reader's third argument turns the sum check on, so a patched header that should get past it
// needs its sum renewed first. Load address texts are parsed on their own at the end.
TEST(LzhHeader, Crc16IsTheArcCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())), 0xBB3D);
  EXPECT_EQ(crc16({}), 0);
  // Folding in pieces gives the same value as in one go.
  const uint8_t a[] = {'1', '2', '3', '4'};
  const uint8_t b[] = {'5', '6', '7', '8', '9'};
  // The second argument is the CRC so far. Feeding the result for "1234" into the call for "56789"
  // has to give the value of the whole string.
  EXPECT_EQ(crc16(b, crc16(a)), 0xBB3D);

  // Longer inputs go 16 bytes at a time: every length and start value gives
  // what the bitwise definition gives.
  std::vector<uint8_t> data(100);
  // 37 is odd, so the 100 byte values are all different modulo 256 and a swapped or skipped byte
  // changes the input.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  // The slow reference: each byte is folded into the low end, then shifted out bit by bit, with
  // 0xA001 applied whenever a 1 falls out.
  auto bitwise = [](std::span<const uint8_t> bytes, uint16_t crc) {
    for (uint8_t byte : bytes) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = uint16_t((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
  };
  // Lengths 0 to 100 cover zero to six blocks of 16 with every possible remainder. The nonzero
  // start value shows that the running CRC enters the block path correctly.
  for (size_t n = 0; n <= data.size(); ++n)
    for (uint16_t start : {uint16_t(0), uint16_t(0xBEEF)})
      ASSERT_EQ(crc16(std::span(data.data(), n), start), bitwise(std::span(data.data(), n), start)) << n;
  const std::string text = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 35 bytes
  // 35 bytes are two blocks of 16 and a tail of 3, here with the default start value.
  EXPECT_EQ(crc16(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
            bitwise(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0));
}

TEST(LzhHeader, LayoutOfAWrittenHeader) {
  LzhModuleHeader h;
  h.name = "original.bin";  // 12 bytes
  h.packedSize = 0x01020304;
  h.originalSize = 0x0A0B0C0D;
  h.loadSegment = 0x5000;
  h.dataCrc = 0xBEEF;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writeModuleHeader(h, bytes, nullptr));
  ASSERT_EQ(bytes.size(), 39u);
  // The size byte does not count itself or the sum byte: 39 - 2 = 37.
  EXPECT_EQ(bytes[0], 37);
  EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 7), "-lh5-");
  const std::vector<uint8_t> load(bytes.begin() + 15, bytes.begin() + 19);
  // The load address is stored as offset, then segment, each low byte first: offset 0 gives 00 00
  // and segment 0x5000 gives 00 50.
  EXPECT_EQ(load, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x50}));
  EXPECT_EQ(bytes[19], 0x20);
  EXPECT_EQ(bytes[20], 0x01);
  // The name's length, with the name itself in bytes 22 to 33. Everything from the CRC on
  // therefore moves with the name.
  EXPECT_EQ(bytes[21], 12);
  EXPECT_EQ(bytes[34], 0xEF);
  EXPECT_EQ(bytes[35], 0xBE);
  EXPECT_EQ(bytes[36], 0x20);
  // The last two bytes are the size of the first extension header; zero means the data follows at
  // once.
  EXPECT_EQ(bytes[37], 0);
  EXPECT_EQ(bytes[38], 0);

  LzhModuleHeader back;
  std::string error;
  ASSERT_TRUE(readModuleHeader(bytes, back, true, &error)) << error;
  EXPECT_EQ(back.name, "original.bin");
  EXPECT_EQ(back.packedSize, 0x01020304u);
  EXPECT_EQ(back.originalSize, 0x0A0B0C0Du);
  EXPECT_EQ(back.loadSegment, 0x5000);
  EXPECT_EQ(back.dataCrc, 0xBEEF);
  // The data offset counts from the first byte of the module and includes the size and sum bytes.
  EXPECT_EQ(back.dataOffset, 39u);
}

TEST(LzhHeader, SumIsCheckedModulo256) {
  LzhModuleHeader h;
  // 200 bytes of 255 alone add up to 51000, which is 56 modulo 256, so a sum kept in a wider type
  // and not reduced would not match the stored byte.
  h.name = std::string(200, '\xFF');  // the byte sum is far above 255
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writeModuleHeader(h, bytes, nullptr));
  LzhModuleHeader back;
  std::string error;
  EXPECT_TRUE(readModuleHeader(bytes, back, true, &error)) << error;

  // Only the stored sum is changed, not a byte it covers, so the same bytes are readable again
  // once the check is off.
  bytes[1] = uint8_t(bytes[1] + 1);
  EXPECT_FALSE(readModuleHeader(bytes, back, true, &error));
  EXPECT_EQ(error, "Header sum error");
  EXPECT_TRUE(readModuleHeader(bytes, back, false, &error));  // the walk may read without the check
}

TEST(LzhHeader, RefusesShortZeroAndInconsistentHeaders) {
  LzhModuleHeader h;
  h.name = "abc";
  std::vector<uint8_t> good;
  ASSERT_TRUE(writeModuleHeader(h, good, nullptr));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<uint8_t> longName = good;
  // The size byte stays 28, which is 25 plus the 3 characters of "abc". A length of 4 would push
  // the fixed fields behind the name past the header's end.
  longName[21] = 4;  // one more name byte than the header holds
  lzhtest::fixHeaderSum(longName);
  std::vector<uint8_t> tinySize = good;
  // Even an empty name needs a size of 25, so 20 is too small although all the bytes are there.
  tinySize[0] = 20;
  std::vector<uint8_t> tinyBytes(good.begin(), good.begin() + 18);  // all the bytes a size of 16 asks for
  tinyBytes[0] = 16;
  const Case cases[] = {
      {"empty", {}, "Can't read"},
      {"end mark", {0x00}, "No module"},
      {"cut header", std::vector<uint8_t>(good.begin(), good.end() - 1), "Can't read"},
      {"name past header", longName, "Bad header"},
      {"header size too small", tinySize, "Bad header"},
      {"header size too small, bytes end with it", tinyBytes, "Bad header"},
  };
  for (const Case& c : cases) {
    LzhModuleHeader back;
    std::string error;
    // The sum check is off, so the cases with a changed size byte cannot fail on their old sum and
    // have to be caught by the size rules.
    EXPECT_FALSE(readModuleHeader(c.bytes, back, false, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(LzhHeader, ExtensionHeaderIsSkippedAndTakenOffTheSize) {
  LzhModuleHeader h;
  h.name = "x";
  h.packedSize = 5 + 3;  // level 1: the compressed size counts the extension header
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writeModuleHeader(h, bytes, nullptr));
  const size_t end = bytes.size();
  // end - 2 is the low byte of the extension size, the last field of the basic header.
  bytes[end - 2] = 5;  // extension size
  // The extension size is one of the summed bytes and the read below checks the sum, so it has to
  // be renewed after the patch.
  lzhtest::fixHeaderSum(bytes);
  bytes.insert(bytes.end(), {0x00, 0x12, 0x34, 0x00, 0x00});  // header CRC extension, no next one
  bytes.insert(bytes.end(), {'d', 'a', 't'});
  LzhModuleHeader back;
  std::string error;
  ASSERT_TRUE(readModuleHeader(bytes, back, true, &error)) << error;
  EXPECT_EQ(back.extensionSize, 5);
  // The data starts behind the five extension bytes, and the packed size of 8 loses the same five,
  // leaving the 3 bytes of "dat".
  EXPECT_EQ(back.dataOffset, end + 5);
  EXPECT_EQ(back.packedSize, 3u);

  // An extension header running past the bytes there are is refused.
  bytes.resize(end + 3);
  EXPECT_FALSE(readModuleHeader(bytes, back, true, &error));

  // Extension sizes 1 and 2 leave no room for a next size: skipped, chain ends.
  for (uint8_t size : {1, 2}) {
    // Only the basic header is kept, so each size starts without the extension bytes added above.
    std::vector<uint8_t> small(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
    small[end - 2] = size;
    lzhtest::fixHeaderSum(small);
    // Read as a next size, the two 0xFF bytes would ask for 65535 further bytes and the header
    // would be refused. Success shows that they were not.
    small.insert(small.end(), {0xFF, 0xFF, 'd'});
    ASSERT_TRUE(readModuleHeader(small, back, true, &error)) << int(size) << ": " << error;
    EXPECT_EQ(back.dataOffset, end + size) << int(size);
  }
}

TEST(LzhHeader, NameLengthLimit) {
  LzhModuleHeader h;
  std::vector<uint8_t> bytes;
  h.name = std::string(230, 'n');
  ASSERT_TRUE(writeModuleHeader(h, bytes, nullptr));
  // 25 fixed bytes and 230 name bytes fill the size byte completely, so the limit comes from the
  // format's single byte.
  EXPECT_EQ(bytes[0], 255);
  h.name = std::string(231, 'n');
  std::string error;
  EXPECT_FALSE(writeModuleHeader(h, bytes, &error));
  EXPECT_NE(error.find("230"), std::string::npos);
}

TEST(LzhHeader, LoadAddressTexts) {
  struct Case {
    const char* text;
    uint16_t segment;
    uint16_t offset;
  };
  // Digits are hexadecimal in either case. Without a colon the whole number is the offset and the
  // segment stays 0, and the empty text gives 0 for both. In "12G4:1" the bad digit still takes
  // its place: 1, 2, 0, 4 makes 0x1204.
  const Case cases[] = {
      {"5000:0000", 0x5000, 0}, {"5000:0", 0x5000, 0},   {"4029:0000", 0x4029, 0}, {"40B5:0000", 0x40B5, 0},
      {"407a:0", 0x407A, 0},    {"F000:FFF0", 0xF000, 0xFFF0}, {"12G4:1", 0x1204, 1},  // G counts as 0
      {"", 0, 0},               {"1234", 0, 0x1234},
  };
  for (const Case& c : cases) {
    // A fresh object for each text, so no value can be left over from the case before.
    LoadAddress a;
    ASSERT_TRUE(parseLoadAddress(c.text, a, nullptr)) << c.text;
    EXPECT_EQ(a.segment, c.segment) << c.text;
    EXPECT_EQ(a.offset, c.offset) << c.text;
  }
  LoadAddress a;
  std::string error;
  // Ten characters; the longest text accepted above, "F000:FFF0", has nine.
  EXPECT_FALSE(parseLoadAddress("5000:00000", a, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
