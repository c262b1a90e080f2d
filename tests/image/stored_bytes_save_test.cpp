// What a save writes of the modules the user did not change: their stored
// bytes.  A message save packs the system module again under its own header
// and moves the modules behind it as they are (an executable module that
// moves is re-based); outside the chain only the checksum pair changes, a
// save with no edit after it writes the same bytes again, and an edit taken
// back before the save gives the input again.  The batch -m and the module
// command keep the system module's stored name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "image/layout.h"
#include "image/module_types.h"
#include "image/rebuild.h"
#include "image/save.h"
#include "image_builder.h"
#include "oracles.h"
#include "save_check.h"
#include "shell/load_flow.h"
#include "shell/save_flow.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/headless.h"
#include "../tui/widget_support.h"

using namespace savecheck;

namespace {

struct Layout {
  const char* name;
  ImageSpec recipe;
};

std::vector<Layout> layouts() {
  std::vector<Layout> out;
  for (const uint32_t size : imageSizes()) {
    out.push_back({"dense", imageSpecForSize(size)});
    ImageSpec padded = imageSpecForSize(size);
    padded.smallSystemModule = true;
    out.push_back({"padded", padded});
  }
  for (const FieldLayout f : kFieldLayouts) out.push_back({fieldLayoutName(f), fieldLayoutSpec(f)});
  return out;
}

// The header fields a repack keeps: bytes 15..21 (load address, attribute,
// level, name length) and the name.
std::vector<uint8_t> keptHeaderFields(const std::vector<uint8_t>& image, const ChainModule& m) {
  return {image.begin() + long(m.offset + 15), image.begin() + long(m.offset + 22 + m.name.size())};
}

class StoredBytesSave : public ::testing::Test {
 protected:
  void SetUp() override { startHeadlessSession(console, savedCwd + "/", dir.path() + "/"); }
  void TearDown() override {
    saveReadBackAlters = nullptr;
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }
  // Writes IMG.BIN from recipe into `in` and loads it.
  void load(const ImageSpec& recipe, const TempDir& in) {
    where = in.path() + "/";
    resetSessionForTest(savedCwd + "/", where);
    ASSERT_TRUE(writeImageFile(where + "IMG.BIN", recipe, &facts)) << facts.error;
    input = readFileBytes(where + "IMG.BIN");
    session.imageFileName = where + "IMG.BIN";
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
  }
  std::vector<uint8_t> image() const { return readFileBytes(where + "IMG.BIN"); }
  // tarvex6-modules COMMAND FILE OPTIONS -o OUT.BIN in dir, FILE 2 KB of
  // `fill`; OUT.BIN's bytes, empty when the command failed.
  std::vector<uint8_t> moduleCommand(const std::string& command, const std::string& file, uint8_t fill,
                                     const std::string& options) {
    writeFileBytes(dir.file(file), std::vector<uint8_t>(0x800, fill));
    const CommandResult r = runCommand("cd " + shellQuote(dir.path()) + " && " +
                                       shellQuote(builtProgram("tarvex6-modules")) + " " + command + " " + file +
                                       options + " -o OUT.BIN 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0 ? readFileBytes(dir.file("OUT.BIN")) : std::vector<uint8_t>{};
  }

  std::string savedCwd = currentDir();
  TempDir dir, scratch;
  HeadlessConsole console;
  ImageFacts facts;
  std::vector<uint8_t> input;
  std::string where;  // the directory of the loaded image, with '/'
};

TEST_F(StoredBytesSave, AMessageSaveChangesOnlyTheSystemModule) {
  NEED_TOOL(Tool::Lhasa);
  for (const Layout& l : layouts()) {
    SCOPED_TRACE(std::string(l.name) + " " + std::to_string(l.recipe.fileSize));
    TempDir fresh;
    load(l.recipe, fresh);
    const std::string message = session.messageText;

    // An edit taken back before the save: the input again.
    session.messageText = "Taken back";
    session.modified = true;
    session.messageText = message;
    ASSERT_TRUE(runSavePipeline("").ok);
    ASSERT_TRUE(sameBytes(image(), input));

    session.messageText = "A new sign-on message of the board";
    session.modified = true;
    const SaveResult saved = runSavePipeline("");
    ASSERT_TRUE(saved.ok) << saved.error;
    const std::vector<uint8_t> out = image();
    ASSERT_EQ(out.size(), input.size());
    const auto was = walkChain(input, facts.chainStart).modules;
    const auto now = walkChain(out, facts.chainStart).modules;
    ASSERT_EQ(now.size(), was.size());

    // The system module: packed again under its own header.
    EXPECT_EQ(now[0].name, was[0].name);
    EXPECT_TRUE(keptHeaderFields(out, now[0]) == keptHeaderFields(input, was[0]));
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(out, now[0].offset, scratch.path(), content));
    EXPECT_TRUE(content == readFileBytes(where + "original.bin"));
    EXPECT_TRUE(std::equal(message.begin(), message.end(), facts.systemModule.begin() + 0x10000 + layout::kMessageText));
    EXPECT_EQ(std::string(ByteView(content).cstr(0x10000 + layout::kMessageText, 80)), session.messageText);

    // The modules behind it: moved as they are; an executable one that moved
    // is re-based.
    bool peMoved = false;
    for (size_t i = 1; i < now.size(); ++i) {
      SCOPED_TRACE(was[i].name);
      const bool moved = now[i].offset != was[i].offset;
      if (moved && isExecutableModuleType(was[i].type) && facts.sizeClass > 1) {
        peMoved = true;
        EXPECT_TRUE(peModuleRelocated(out, now[i], facts.modules[i].content));
        continue;
      }
      ASSERT_EQ(now[i].length, was[i].length);
      EXPECT_TRUE(std::equal(out.begin() + long(now[i].offset), out.begin() + long(now[i].offset + now[i].length),
                             input.begin() + long(was[i].offset)));
    }
    // Outside the chain only the checksum pair changes (and the boot
    // patches of executable modules that moved).
    const size_t chainEnd = std::max(now.back().offset + now.back().length, was.back().offset + was.back().length);
    const int64_t e = imageChecksumPlace(out, facts.sizeClass, facts.chainStart);
    for (size_t i = 0; i < out.size(); ++i) {
      if (i >= facts.chainStart && i < chainEnd + 8) continue;  // the chain and the 0xFF bytes behind it
      if (e >= 0 && (int64_t(i) == e || int64_t(i) == e + 1)) continue;
      if (peMoved && i >= out.size() - 0x20000) continue;
      ASSERT_EQ(out[i], input[i]) << "at " << i;
    }
    if (e >= 0) expectImageChecksum(input, out, facts.chainStart, size_t(e));

    // Saved again with no edit: the same bytes.
    ASSERT_TRUE(runSavePipeline("").ok);
    EXPECT_TRUE(sameBytes(image(), out));
  }
}

// The original names of the field: a name of ten characters stays, however
// the image file is named, in a batch message save and in a module edit.
TEST_F(StoredBytesSave, TheSystemModuleKeepsItsStoredName) {
  ImageSpec recipe = imageSpecForSize(0x80000);
  recipe.systemModuleName = "T6A10B.BIN";
  ASSERT_TRUE(writeImageFile(dir.file("5.bin"), recipe, &facts)) << facts.error;
  const std::vector<uint8_t> before = readFileBytes(dir.file("5.bin"));
  const ChainModule system = walkChain(before, facts.chainStart).modules[0];
  ASSERT_EQ(system.name, "T6A10B.BIN");

  const CommandResult batch = batchSave(dir.path(), "5.bin", "Batch message");
  ASSERT_EQ(batch.status, 0) << batch.output;
  const std::vector<uint8_t> saved = readFileBytes(dir.file("5.bin"));
  const ChainModule now = walkChain(saved, facts.chainStart).modules[0];
  EXPECT_EQ(now.name, "T6A10B.BIN");
  EXPECT_EQ(now.headerSize, system.headerSize);
  EXPECT_TRUE(keptHeaderFields(saved, now) == keptHeaderFields(before, system));

  // Replacing a carried module into another file: the system module and
  // every module in front of the replaced one stay as stored.
  const std::vector<uint8_t> out = moduleCommand("replace 5.bin LOGO.BIN", "LOGO.NEW", 0x5C, "");
  ASSERT_FALSE(out.empty());
  size_t logo = 0;
  for (const ChainModule& m : walkChain(saved, facts.chainStart).modules)
    if (m.name == "LOGO.BIN") logo = m.offset;
  ASSERT_GT(logo, facts.chainStart);
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + long(logo), out.begin()));
}

// A module added behind the chain moves nothing: every module in front of
// it, the executable ones too, keeps its bytes and its place, and the boot
// area is left alone (outside the chain only the checksum pair changes).
TEST_F(StoredBytesSave, AModuleAddedAtTheEndMovesNothing) {
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x100000), &facts)) << facts.error;
  input = readFileBytes(dir.file("IMG.BIN"));
  const std::vector<uint8_t> out = moduleCommand("add IMG.BIN", "NET.ROM", 0x3C, " --load 4086:0");
  ASSERT_EQ(out.size(), input.size());
  const auto was = walkChain(input, facts.chainStart).modules;
  const auto now = walkChain(out, facts.chainStart).modules;
  ASSERT_EQ(now.size(), was.size() + 1);
  const size_t end = was.back().offset + was.back().length;
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + long(end), out.begin()));
  const int64_t e = imageChecksumPlace(out, facts.sizeClass, facts.chainStart);
  ASSERT_GE(e, 0);
  for (size_t i = now.back().offset + now.back().length + 8; i < out.size(); ++i) {
    if (int64_t(i) != e && int64_t(i) != e + 1) {
      ASSERT_EQ(out[i], input[i]) << "at " << i;
    }
  }
  expectImageChecksum(input, out, facts.chainStart, size_t(e));
}

// The written file is read back before the save is reported done: a file
// that does not hold what was written fails the save, and the image in
// place is put back from BACKUP.BIN.
TEST_F(StoredBytesSave, AFileThatDoesNotReadBackFailsTheSave) {
  load(imageSpecForSize(0x80000), dir);
  const ChainModule logo = [&] {
    for (const ChainModule& m : walkChain(input, facts.chainStart).modules)
      if (m.name == "LOGO.BIN") return m;
    return ChainModule{};
  }();
  ASSERT_GT(logo.offset, 0u);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> alter;
    const char* said;
  } cases[] = {
      {"a byte of a kept module", [&](std::vector<uint8_t>& b) { b[logo.offset + logo.length / 2] ^= 0x01; },
       "differs from the image written at"},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, "bytes, not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.messageText = "Read back";
    session.modified = true;
    saveReadBackAlters = [&](const std::string& name, std::vector<uint8_t>& bytes) {
      if (name == "IMG.BIN") c.alter(bytes);
    };
    const SaveResult r = runSavePipeline("");
    saveReadBackAlters = nullptr;
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find("does not read back as written"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find(c.said), std::string::npos) << r.reason;
    EXPECT_EQ(r.outcome, "the image was put back from BACKUP.BIN.");
    EXPECT_TRUE(sameBytes(image(), input));
    EXPECT_TRUE(session.modified);
  }
}

}  // namespace
