// Interop with independent LHA implementations: archives made by jlha unpack
// with our decoder; our archives are listed, tested and unpacked by lhasa and
// unpacked by jlha.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_builder.h"
#include "lzh/lzh.h"
#include "lzh_corpus.h"
#include "oracles.h"
#include "test_support.h"

namespace {

// Compares the codec with two separate LHA programs, so that a mistake shared by our encoder and
// decoder cannot hide behind a round trip. Samples are written to a temporary directory, packed by
// one side and unpacked by the other, and the content is compared byte for byte. The external
// programs run through the shell with inDir putting them in that directory, so their archives and
// output files have short relative names. Further tests cover a truncated archive, a 4 MB module
// and the compressed size against jlha's.
std::string inDir(const TempDir& dir, const std::string& command) {
  return "cd " + shellQuote(dir.path()) + " && " + command;
}

// The name only labels failure messages; the files on disk get fixed names such as data.bin.
struct Sample {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<Sample> samples() {
  std::vector<Sample> v{
      {"empty", {}},
      {"one byte", {0xEA}},
      {"8192 BIOS-like", lzhcorpus::biosLike(8192, 41)},
      {"8193 BIOS-like", lzhcorpus::biosLike(8193, 42)},
      {"128 KB BIOS-like", lzhcorpus::biosLike(128 * 1024, 43)},
      {"random", lzhcorpus::randomBytes(30000, 44)},
      {"128 KB field-like code", fieldLikeCode(128 * 1024, 47)},
  };
  // The modules from the image builder are added under a prefix, so a failure tells them from the
  // generated data above.
  for (const ExtraModuleSpec& m : fieldLikeModules()) v.push_back({"field-like " + m.name, m.content});
  return v;
}

TEST(LzhInterop, JlhaArchivesUnpackWithOurDecoder) {
  NEED_TOOL(Tool::Jlha);
  for (const Sample& s : samples()) {
    // A new directory for each sample keeps an archive or output file of the previous one from
    // being mistaken for this one's.
    TempDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("data.bin"), s.data));
    const CommandResult made = runCommand(inDir(dir, "jlha c1o5q j.lzh data.bin"));
    ASSERT_EQ(made.status, 0) << s.name << ": " << made.output;
    const std::vector<uint8_t> archive = readFileBytes(dir.file("j.lzh"));
    const UnpackResult r = unpackModule(archive);
    ASSERT_TRUE(r.ok) << s.name << ": " << r.error;
    EXPECT_EQ(r.header.name, "data.bin") << s.name;
    EXPECT_TRUE(r.data == s.data) << s.name;
    // The header's CRC was computed by jlha, so this checks our crc16 against another
    // implementation and not just against itself.
    EXPECT_EQ(r.header.dataCrc, crc16(s.data)) << s.name;
  }
}

TEST(LzhInterop, TruncatedJlhaArchiveIsACrcErrorForLhasaAndForUs) {
  NEED_TOOL(Tool::Jlha);
  NEED_TOOL(Tool::Lhasa);
  TempDir dir;
  const std::vector<uint8_t> data = lzhcorpus::biosLike(18092, 46);
  ASSERT_TRUE(writeFileBytes(dir.file("data.bin"), data));
  ASSERT_EQ(runCommand(inDir(dir, "jlha c1o5q j.lzh data.bin")).status, 0);
  std::vector<uint8_t> archive = readFileBytes(dir.file("j.lzh"));
  // Half the file still contains the whole header, so both programs can read the name and size and
  // fail only when the data runs out.
  archive.resize(archive.size() / 2);
  ASSERT_TRUE(writeFileBytes(dir.file("cut.lzh"), archive));

  // Stderr is merged into the output so that the message is found whichever stream it is written
  // to.
  const CommandResult theirs = runCommand(inDir(dir, "lhasa -t cut.lzh 2>&1"));
  EXPECT_NE(theirs.status, 0) << theirs.output;
  EXPECT_NE(theirs.output.find("CRC error"), std::string::npos) << theirs.output;
  const CommandResult ours =
      runCommand(inDir(dir, shellQuote(builtProgram("tarvex6-lzh")) + " x cut.lzh out.bin 2>&1"));
  EXPECT_EQ(ours.status, 1) << ours.output;
  EXPECT_NE(ours.output.find("CRC error in module data.bin"), std::string::npos) << ours.output;
  // The same cut archive is also unpacked in memory, so the library and the command line tool must
  // agree.
  EXPECT_TRUE(unpackModule(archive).crcError);
}

TEST(LzhInterop, LhasaListsTestsAndUnpacksOurArchives) {
  NEED_TOOL(Tool::Lhasa);
  for (const Sample& s : samples()) {
    TempDir dir;
    PackOptions options;
    options.name = "data.bin";
    std::vector<uint8_t> archive;
    ASSERT_TRUE(packModule(s.data, options, archive, nullptr));
    ASSERT_TRUE(writeFileBytes(dir.file("ours.lzh"), archive));

    const CommandResult list = runCommand(inDir(dir, "lhasa -l ours.lzh"));
    EXPECT_EQ(list.status, 0) << s.name << ": " << list.output;
    EXPECT_NE(list.output.find("data.bin"), std::string::npos) << s.name << ": " << list.output;
    EXPECT_NE(list.output.find(std::to_string(s.data.size())), std::string::npos) << s.name;

    // The test run decodes the data and checks its CRC, which the listing before it does not need
    // to do.
    const CommandResult test = runCommand(inDir(dir, "lhasa -t ours.lzh"));
    EXPECT_EQ(test.status, 0) << s.name << ": " << test.output;
    EXPECT_NE(test.output.find("Tested"), std::string::npos) << s.name << ": " << test.output;

    // The directory must exist before the shell command changes into it; the archive is then one
    // level up.
    std::filesystem::create_directory(dir.file("out"));
    const CommandResult unpack = runCommand(inDir(dir, "cd out && lhasa -xf ../ours.lzh"));
    EXPECT_EQ(unpack.status, 0) << s.name << ": " << unpack.output;
    EXPECT_TRUE(readFileBytes(dir.file("out/data.bin")) == s.data) << s.name;
  }
}

TEST(LzhInterop, JlhaUnpacksOurArchives) {
  NEED_TOOL(Tool::Jlha);
  // Every sample as one module of a single archive, so one run of jlha (a
  // Java program, slow to start) unpacks them all.
  TempDir dir;
  const std::vector<Sample> all = samples();
  std::vector<uint8_t> archive;
  for (size_t i = 0; i < all.size(); ++i) {
    PackOptions options;
    // The index in the file name leads back to the sample when the results are compared; the
    // sample names themselves contain spaces.
    options.name = "s" + std::to_string(i) + ".bin";
    std::vector<uint8_t> one;
    ASSERT_TRUE(packModule(all[i].data, options, one, nullptr));
    // A zero byte in the place of a header means that no module follows, so an end byte left
    // between two modules would stop the reader after the first.
    archive.insert(archive.end(), one.begin(), one.end() - 1);  // without the end byte
  }
  archive.push_back(0x00);
  ASSERT_TRUE(writeFileBytes(dir.file("ours.lzh"), archive));
  std::filesystem::create_directory(dir.file("out"));
  const CommandResult unpack = runCommand(inDir(dir, "cd out && jlha xq ../ours.lzh 2>&1"));
  // If jlha failed there would be no reliable files to compare, so the test stops here with its
  // output.
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_TRUE(readFileBytes(dir.file("out/s" + std::to_string(i) + ".bin")) == all[i].data) << all[i].name;
}

// At 128 KB the encoder already writes several blocks; 4 MB makes another decoder follow many more
// changes of the Huffman tables.
TEST(LzhInterop, FourMegabytesThroughLhasa) {
  NEED_TOOL(Tool::Lhasa);
  TempDir dir;
  const std::vector<uint8_t> data = lzhcorpus::biosLike(4u << 20, 45);
  PackOptions options;
  options.name = "big.bin";
  std::vector<uint8_t> archive;
  ASSERT_TRUE(packModule(data, options, archive, nullptr));
  ASSERT_TRUE(writeFileBytes(dir.file("big.lzh"), archive));
  const CommandResult unpack = runCommand(inDir(dir, "lhasa -xf big.lzh"));
  EXPECT_EQ(unpack.status, 0) << unpack.output;
  EXPECT_TRUE(readFileBytes(dir.file("big.bin")) == data);
}

TEST(LzhInterop, NotLargerThanJlhaOnBiosLikeData) {
  NEED_TOOL(Tool::Jlha);
  // Three seeds give three different inputs, so the result does not hang on one lucky piece of
  // data.
  for (uint64_t seed : {51, 52, 53}) {
    TempDir dir;
    const std::vector<uint8_t> data = lzhcorpus::biosLike(256 * 1024, seed);
    ASSERT_TRUE(writeFileBytes(dir.file("data.bin"), data));
    ASSERT_EQ(runCommand(inDir(dir, "jlha c1o5q j.lzh data.bin")).status, 0);
    LzhModuleHeader theirs;
    ASSERT_TRUE(readModuleHeader(readFileBytes(dir.file("j.lzh")), theirs, true, nullptr));
    // Sizes can only be compared fairly within one method; a stored archive from jlha would make
    // the limit below far too easy.
    ASSERT_EQ(std::string(theirs.method, 5), "-lh5-");
    PackOptions options;
    options.name = "data.bin";
    std::vector<uint8_t> archive;
    ASSERT_TRUE(packModule(data, options, archive, nullptr));
    LzhModuleHeader ours;
    ASSERT_TRUE(readModuleHeader(archive, ours, true, nullptr));
    // Both sizes count the compressed data alone (jlha's extension header is taken off).
    EXPECT_LE(ours.packedSize, theirs.packedSize) << "seed " << seed;
  }
}

}  // namespace
