// Damaged modules: the content of every unpack is compared with the header's
// dataCrc.  One table of damaged modules goes through the memory and file
// paths and through tarvex6-lzh x and l; the intact ones still unpack.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzh/lzh.h"
#include "lzh_corpus.h"
#include "lzh_test_util.h"
#include "lzh_commands.h"
#include "test_support.h"

namespace {

const std::vector<uint8_t>& content() {
  static const std::vector<uint8_t> data = lzhcorpus::biosLike(20000, 61);
  return data;
}

std::vector<uint8_t> packed(bool storeOnly) {
  PackOptions options;
  options.name = storeOnly ? "STORED.BIN" : "PACKED.BIN";
  options.storeOnly = storeOnly;
  std::vector<uint8_t> archive;
  EXPECT_TRUE(packModule(content(), options, archive, nullptr));
  return archive;
}

size_t dataOffsetOf(const std::vector<uint8_t>& module) { return size_t(module[0]) + 2; }

struct Case {
  const char* what;
  std::vector<uint8_t> module;
  bool cut;          // the data ends before the module's size
  bool sameContent;  // the content is unpacked whole and right (only the CRC field is wrong)
};

std::vector<Case> damagedModules() {
  std::vector<Case> cases;
  {
    std::vector<uint8_t> m = packed(false);
    m[m.size() - 40] ^= 0x10;  // a literal of the last block
    cases.push_back({"one flipped bit in the -lh5- stream", m, false, false});
  }
  {
    std::vector<uint8_t> m = packed(false);
    m.resize(dataOffsetOf(m) + (m.size() - dataOffsetOf(m)) / 2);
    cases.push_back({"-lh5- stream cut short", m, true, false});
  }
  {
    std::vector<uint8_t> m = packed(false);
    m[22 + m[21]] ^= 0x01;  // dataCrc
    lzhtest::fixHeaderSum(m);
    cases.push_back({"wrong dataCrc", m, false, true});
  }
  {
    std::vector<uint8_t> m = packed(true);
    m[dataOffsetOf(m) + 1234] ^= 0xFF;
    cases.push_back({"stored -lh0- module with a changed byte", m, false, false});
  }
  {
    std::vector<uint8_t> m = packed(true);
    m.resize(dataOffsetOf(m) + 9000);
    cases.push_back({"stored -lh0- module cut short", m, true, false});
  }
  return cases;
}

TEST(LzhCrc, DamagedModulesAreCrcErrorsInMemory) {
  for (const Case& c : damagedModules()) {
    const UnpackResult r = unpackModule(c.module);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_TRUE(r.crcError) << c.what;
    // A flipped bit may also make the stream run past its data.
    if (c.cut) {
      EXPECT_TRUE(r.truncated) << c.what;
    }
    EXPECT_EQ(r.error, "CRC error") << c.what;
    if (c.sameContent) {
      EXPECT_TRUE(r.data == content()) << c.what;
    }
  }
  for (bool storeOnly : {false, true}) {
    const UnpackResult r = unpackModule(packed(storeOnly));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.crcError);
    EXPECT_TRUE(r.data == content());
  }
}

TEST(LzhCrc, DamagedModulesAreCrcErrorsThroughFiles) {
  TempDir dir;
  lzhtest::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(cwd.ok());
  for (const Case& c : damagedModules()) {
    ASSERT_TRUE(writeFileBytes("m.lzh", c.module));
    std::string error;
    LzhModuleHeader header;
    const ExtractStatus s = extractModuleChecked("m.lzh", &error, "out.bin", &header);
    EXPECT_EQ(s, unpackModule(c.module).truncated ? ExtractStatus::Truncated : ExtractStatus::CrcError) << c.what;
    EXPECT_EQ(error, "CRC error") << c.what;
    EXPECT_EQ(header.name, c.module[22] == 'S' ? "STORED.BIN" : "PACKED.BIN") << c.what;
    // What was unpacked stays, as far as the data went: a stream cut short
    // ends there in the file, while the memory unpack goes on to the size.
    const std::vector<uint8_t> out = readFileBytes("out.bin");
    const std::vector<uint8_t> inMemory = unpackModule(c.module).data;
    if (s == ExtractStatus::Truncated) {
      ASSERT_LE(out.size(), inMemory.size()) << c.what;
      EXPECT_TRUE(std::equal(out.begin(), out.end(), inMemory.begin())) << c.what;
    } else {
      EXPECT_TRUE(out == inMemory) << c.what;
    }
    if (c.sameContent) {
      EXPECT_TRUE(out == content()) << c.what;
    }
    EXPECT_EXIT(extractModule("m.lzh"), testing::ExitedWithCode(1), "") << c.what;
  }
  ASSERT_TRUE(writeFileBytes("m.lzh", packed(false)));
  std::string error;
  EXPECT_EQ(extractModuleChecked("m.lzh", &error, "out.bin"), ExtractStatus::Ok) << error;
  EXPECT_TRUE(readFileBytes("out.bin") == content());
}

// A header that names a huge original size over a short stream: the
// extraction stops where the data ends (the zero bits behind it would decode
// on and on) and reports the CRC error, the output file stays small.
TEST(LzhCrc, ExtractionStopsWhereTheDataEnds) {
  constexpr uint32_t kHuge = 512u << 20;
  std::vector<uint8_t> cut = packed(false);
  cut.resize(dataOffsetOf(cut) + (cut.size() - dataOffsetOf(cut)) / 2);
  for (int i = 0; i < 4; ++i) cut[11 + size_t(i)] = uint8_t(kHuge >> (8 * i));  // original size
  lzhtest::fixHeaderSum(cut);
  struct Huge {
    const char* what;
    std::vector<uint8_t> module;
    size_t atMost;  // bytes the output may hold
  };
  const Huge cases[] = {
      {"a few bytes of data", lzhtest::moduleOf(lzhtest::BitWriter().singleSymbolBlock(1000, 'A').bytes(), kHuge), 8192},
      {"half a real stream", cut, content().size() + 8192},
  };
  TempDir dir;
  const std::string tool = shellQuote(builtProgram("tarvex6-lzh"));
  for (const Huge& c : cases) {
    SCOPED_TRACE(c.what);
    {
      lzhtest::ScopedCwd cwd(dir.path());
      ASSERT_TRUE(cwd.ok());
      ASSERT_TRUE(writeFileBytes("m.lzh", c.module));
      std::string error;
      EXPECT_EQ(extractModuleChecked("m.lzh", &error, "out.bin"), ExtractStatus::Truncated);
      EXPECT_EQ(error, "CRC error");
      EXPECT_LE(readFileBytes("out.bin").size(), c.atMost);
    }
    const CommandResult x =
        runCommand("cd " + shellQuote(dir.path()) + " && " + tool + " x m.lzh tool.bin 2>&1");
    EXPECT_EQ(x.status, 1) << x.output;
    EXPECT_NE(x.output.find("CRC error in module"), std::string::npos) << x.output;
    EXPECT_LE(readFileBytes(dir.file("tool.bin")).size(), c.atMost);
  }
}

TEST(LzhCrc, ToolReportsDamagedModules) {
  TempDir dir;
  const std::string tool = shellQuote(builtProgram("tarvex6-lzh"));
  auto run = [&](const std::string& arguments) {
    return runCommand("cd " + shellQuote(dir.path()) + " && " + tool + " " + arguments + " 2>&1");
  };
  for (const Case& c : damagedModules()) {
    ASSERT_TRUE(writeFileBytes(dir.file("m.lzh"), c.module));
    const CommandResult x = run("x m.lzh out.bin");
    EXPECT_EQ(x.status, 1) << c.what << ": " << x.output;
    EXPECT_NE(x.output.find("CRC error in module " + std::string(c.module[22] == 'S' ? "STORED.BIN" : "PACKED.BIN")),
              std::string::npos)
        << c.what << ": " << x.output;
    const CommandResult l = run("l m.lzh");
    EXPECT_EQ(l.status, 0) << c.what << ": " << l.output;
    EXPECT_NE(l.output.find(" ok   bad  "), std::string::npos) << c.what << ": " << l.output;
  }
  ASSERT_TRUE(writeFileBytes(dir.file("m.lzh"), packed(true)));
  EXPECT_EQ(run("x m.lzh out.bin").status, 0);
  const CommandResult l = run("l m.lzh");
  EXPECT_NE(l.output.find(" ok   ok   STORED.BIN"), std::string::npos) << l.output;

  // A stored executable module that keeps the CRC of its code from before it
  // was re-based is no damage; the same mismatch in a compressed one is.
  for (bool storeOnly : {true, false}) {
    PackOptions options;
    options.name = "HTINIT.EXE";
    options.loadAddressText = "407A:0";
    options.storeOnly = storeOnly;
    std::vector<uint8_t> m;
    ASSERT_TRUE(packModule(content(), options, m, nullptr));
    m[22 + m[21]] ^= 0x40;
    lzhtest::fixHeaderSum(m);
    ASSERT_TRUE(writeFileBytes(dir.file("exe.lzh"), m));
    EXPECT_EQ(run("x exe.lzh out.bin").status, storeOnly ? 0 : 1) << storeOnly;
    EXPECT_TRUE(readFileBytes(dir.file("out.bin")) == content());
    const CommandResult listed = run("l exe.lzh");
    EXPECT_NE(listed.output.find(storeOnly ? " ok   exe  HTINIT.EXE" : " ok   bad  HTINIT.EXE"), std::string::npos)
        << listed.output;
  }
}

}  // namespace
