// The tarvex6-lzh command: x, c, l, help and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lzh/lzh.h"
#include "lzh_corpus.h"
#include "lzh_test_util.h"
#include "test_support.h"

namespace {

// Runs the built command through a shell inside a fresh temporary directory and judges it by exit
// status, printed text and the files it leaves. The first test takes one data set through c, l and
// x and compares the bytes that come back. The second lays two packed modules into an image by
// hand, so that the offsets l prints are known beforehand. The last one is a table of calls that
// must fail, run with only standard error captured.
std::string tool() { return shellQuote(builtProgram("tarvex6-lzh")); }

// The arguments reach the shell unquoted, so it splits them into words, and a name with a space
// would need quotes of its own. If cd fails, && keeps the tool from running in the wrong
// directory.
CommandResult runIn(const TempDir& dir, const std::string& arguments) {
  return runCommand("cd " + shellQuote(dir.path()) + " && " + tool() + " " + arguments);
}

TEST(LzhTool, CreateListExtract) {
  TempDir dir;
  const std::vector<uint8_t> data = lzhcorpus::biosLike(30000, 31);
  ASSERT_TRUE(writeFileBytes(dir.file("src.bin"), data));

  CommandResult r = runIn(dir, "c src.bin out.rom -a 4029:0000 -n MLString.BIN -v");
  // rfind from position 0 can match only at the start, so this demands that the output begins with
  // the text.
  ASSERT_EQ(r.status, 0) << r.output;
  // "Adding NAME " comes before the dots of the moved windows, even through a pipe.
  EXPECT_EQ(r.output.rfind("Adding MLString.BIN .", 0), 0u) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("tempbios.rom")));

  r = runIn(dir, "l out.rom");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("-lh5-"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("4029:0000"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("MLString.BIN"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" ok "), std::string::npos) << r.output;

  r = runIn(dir, "x out.rom");  // default output: original.bin here
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(readFileBytes(dir.file("original.bin")) == data);
  r = runIn(dir, "x out.rom copy.bin");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(readFileBytes(dir.file("copy.bin")) == data);

  // Neither -n nor -a is given, so the name must come from the source file and the segment must be
  // the default 0x5000.
  r = runIn(dir, "c src.bin stored.rom -0");
  ASSERT_EQ(r.status, 0) << r.output;
  LzhModuleHeader h;
  ASSERT_TRUE(readModuleHeader(readFileBytes(dir.file("stored.rom")), h, true, nullptr));
  // The length is given, so the comparison does not depend on a terminator behind the five
  // characters.
  EXPECT_EQ(std::string(h.method, 5), "-lh0-");
  EXPECT_EQ(h.name, "src.bin");
  EXPECT_EQ(h.loadSegment, 0x5000);
}

TEST(LzhTool, ListsTheModulesOfAnImage) {
  TempDir dir;
  PackOptions a;
  a.name = "first.bin";
  PackOptions b;
  b.name = "second.bin";
  b.loadAddressText = "407A:0";
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(packModule(lzhcorpus::biosLike(5000, 1), a, first, nullptr));
  ASSERT_TRUE(packModule(lzhcorpus::biosLike(7000, 2), b, second, nullptr));
  // Byte 1 holds the header sum, and flipping one bit is certain to change it.
  second[1] ^= 0x10;  // a broken sum is shown, not hidden
  std::vector<uint8_t> image(0x100, 0xFF);
  image.insert(image.end(), first.begin(), first.end());
  // The first module must end below 0x2000, which leaves it 0x1F00 (7936) bytes from 0x100; a
  // longer one would be cut by this resize.
  image.resize(0x2000, 0xFF);
  image.insert(image.end(), second.begin(), second.end());
  image.resize(0x4000, 0xFF);
  ASSERT_TRUE(writeFileBytes(dir.file("image.bin"), image));

  const CommandResult r = runIn(dir, "l image.bin");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("0x00000100 -lh5-"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("0x00002000 -lh5-"), std::string::npos) << r.output;
  // The short address 407A:0 is printed with four offset digits. With the sum bad, the next column
  // holds a dash instead of a result.
  EXPECT_NE(r.output.find("407A:0000 bad  -    second.bin"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("5000:0000 ok   ok   first.bin"), std::string::npos) << r.output;

  ASSERT_TRUE(writeFileBytes(dir.file("blank.bin"), std::vector<uint8_t>(4096, 0xFF)));
  const CommandResult none = runIn(dir, "l blank.bin");
  EXPECT_NE(none.status, 0);
}

TEST(LzhTool, HelpAndErrors) {
  TempDir dir;
  for (const char* help : {"-h", "--help"}) {
    const CommandResult r = runIn(dir, help);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Usage: tarvex6-lzh"), std::string::npos);
  }
  // Symbol 256 is the first one above the 256 literals, so the stream opens with a match while
  // there is no output yet to copy from.
  std::vector<uint8_t> broken = lzhtest::moduleOf(lzhtest::BitWriter().singleSymbolBlock(1, 256).bytes(), 10);
  ASSERT_TRUE(writeFileBytes(dir.file("broken.lzh"), broken));
  // This file has to exist, so that the c rows naming it fail for the reason in their message and
  // not for a missing source.
  ASSERT_TRUE(writeFileBytes(dir.file("src.bin"), {1, 2, 3}));
  struct Case {
    const char* arguments;
    const char* message;
    int status;  // 2: a wrong command line
  };
  const Case cases[] = {
      {"", "no command", 2},
      {"q file", "unknown command", 2},
      {"x", "x needs", 2},
      {"x a b c", "x needs", 2},
      {"c src.bin", "c needs", 2},
      {"c src.bin out -a", "-a needs", 2},
      {"c src.bin out -z", "unknown option", 2},
      {"x missing.lzh", "missing.lzh: No such file or directory", 1},
      {"x broken.lzh", "Bad match distance", 1},
      {"c missing.bin out.rom", "missing.bin: No such file or directory", 1},
      {"c src.bin out.rom -a 5000:00000", "9 characters", 1},
      {"l missing.bin", "missing.bin: No such file or directory", 1},
      {"l /dev/zero", "/dev/zero is not a regular file", 1},
      {"x .", ". is a directory", 1},
  };
  for (const Case& c : cases) {
    // Errors go to standard error only: one line, and for a wrong command
    // line the hint to --help; status 1 or 2.
    const CommandResult r =
        runCommand("(cd " + shellQuote(dir.path()) + " && " + tool() + " " + c.arguments + " 2>&1 >/dev/null)");
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
    // The status doubles as the expected line count: 1 is the message alone, 2 is the message and
    // the hint.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), c.status) << c.arguments << ": " << r.output;
    if (c.status == 2) {
      EXPECT_NE(r.output.find("\nTry 'tarvex6-lzh --help' for more information.\n"), std::string::npos);
    }
  }
  // Two rows name out.rom as their output, and neither failure may leave it behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.rom")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("tempbios.rom")));
}

}  // namespace
