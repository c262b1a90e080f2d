// Over the builder's layouts and every screen: the screen opened and left at
// once, then the save F2 runs.  The saved file is the image as loaded, byte
// for byte (modules, unused bytes behind the chain, boot area, checksum
// pair), BACKUP.BIN is that image too, and a second save with no edit
// writes the same bytes again.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "../editors/editor_fixture.h"
#include "../image/save_check.h"
#include "image/load.h"
#include "image/opened_image.h"
#include "image/setup_model.h"
#include "lzh/lzh.h"
#include "main_screen.h"
#include "oracles.h"
#include "sample_recipe.h"
#include "setup/tree_view.h"
#include "../editors/editor_screen.h"
#include "shell/actions.h"
#include "shell/main_loop.h"
#include "shell/load_flow.h"
#include "shell/save_flow.h"
#include "shell/session.h"

namespace {

using namespace editortest;

// The name is held as a bare pointer, so its text must outlive the test run; it labels failures
// and, cut down to letters and digits, becomes part of the test's name.
struct Layout {
  const char* name;
  ImageSpec recipe;
};
// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Layout& l, std::ostream* o) { *o << l.name; }

std::vector<Layout> layouts() {
  std::vector<Layout> out;
  for (const layout::SizeInfo& s : layout::kSizes) out.push_back({s.sizeText.data(), imageSpecForSize(s.fileSize)});
  ImageSpec r = imageSpecForSize(0x40000);
  r.bbssFlag = true;
  out.push_back({"256 KB with the 0x99 flag", r});
  r = ImageSpec{};
  r.groups = GroupLayout::Wide;
  out.push_back({"wide groups", r});
  r = ImageSpec{};
  r.itemModule = false;
  out.push_back({"records in the F000 segment", r});
  r = ImageSpec{};
  r.smallSystemModule = true;
  out.push_back({"small system module", r});
  r = ImageSpec{};
  r.peModulesWithoutEndByte = true;
  out.push_back({"PE modules without end byte", r});
  out.push_back({"sample", sampleImageSpec()});
  r = fieldRecipe(0x40000);
  r.itemModule = false;
  out.push_back({"bytes as boards in the field have them", r});
  for (const uint32_t size : {0x20000u, 0x400000u}) {
    r = imageSpecForSize(size);
    r.smallSystemModule = true;
    out.push_back({size == 0x20000 ? "small system module of 128 KB" : "small system module of 4 MB", r});
  }
  for (const FieldLayout f : kFieldLayouts) out.push_back({fieldLayoutName(f), fieldLayoutSpec(f)});
  return out;
}

// An entry's run must return after the one queued Esc, because the test expects no key to be left
// over.
struct Screen {
  const char* name;
  std::function<void()> run;  // with Esc waiting; none: no screen is opened
};

const Screen kScreens[] = {
    {"no screen", nullptr},
    {"BIOS Option", [] { editBiosOptions(session, kMainScreen, session.dateOption); }},
    {"BIOS timing", [] { editTimingTable(session, kMainScreen); }},
    {"BIOS message", [] { editMessage(session, kMainScreen); }},
    {"Register Default", [] { editRegisterDefaults(session, kMainScreen); }},
    {"Auto Table", [] { editAutoTables(session, kMainScreen); }},
    {"PM Table", [] { editPmTable(session, kMainScreen); }},
    {"PCI routing", [] { showPciRouting(session, kMainScreen); }},
    {"Cyrix CPU", [] { editCyrixRegisters(session, kMainScreen); }},
    {"BIOS information", [] { showBiosInformation(setupModel, kMainScreen); }},
    {"setup tree",
     [] {
       // The window outlives this call and the next main screen is built in the same process, so
       // it is closed and its flag cleared here.
       enterSetupTree();
       SetupTreeWindow.close();
       SetupTreeWindow.closed = 0;
     }},
};

class SaveWithoutEditTest : public EditorTest, public ::testing::WithParamInterface<Layout> {
 protected:
  // Also runs after a failed ASSERT has left the loop early, so the windows are closed here,
  // before the base fixture is taken down.
  void TearDown() override {
    closeMainScreenWindows();
    EditorTest::TearDown();
  }
};

TEST_P(SaveWithoutEditTest, TheSavedFileIsTheImageAsLoaded) {
  {
    // The image loads (a refused one would end in the LOAD list).
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(buildImage(GetParam().recipe, bytes).ok);
    const OpenedImage probe = openImage(HeldBytes(std::move(bytes)), "IMAGE.BIN");
    const LoadOutcome& loaded = probe.outcome;
    ASSERT_EQ(loaded.refusal, LoadRefusal::None) << loaded.detail;
    ASSERT_TRUE(loaded.damaged.empty());
  }
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    TempDir fresh;
    resetSessionForTest(savedCwd + "/", fresh.path() + "/");
    ASSERT_TRUE(writeImageFile(fresh.file("IMG.BIN"), GetParam().recipe, &facts)) << facts.error;
    const std::vector<uint8_t> input = readFileBytes(fresh.file("IMG.BIN"));
    session.imageFileName = fresh.file("IMG.BIN");
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
    showLoadedMainScreen();
    if (screen.run) {
      keys(keyseq::Esc);
      screen.run();
      EXPECT_EQ(console.keysLeft(), 0u);
    }
    const SaveResult saved = runSavePipeline("");
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(savecheck::sameBytes(readFileBytes(fresh.file("IMG.BIN")), input));
    EXPECT_TRUE(savecheck::sameBytes(readFileBytes(fresh.file("BACKUP.BIN")), input));
    // The work files keep their meaning: the system module archive as it
    // went into the image, and its content.
    const std::vector<uint8_t> rom = readFileBytes(fresh.file("bios.rom"));
    ASSERT_LE(facts.chainStart + rom.size(), input.size());
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), input.begin() + long(facts.chainStart)));
    EXPECT_TRUE(readFileBytes(fresh.file("original.bin")) == facts.systemModule);
    // A second save of the same run, again without an edit, writes the same.
    if (!screen.run) {
      const SaveResult again = runSavePipeline("");
      ASSERT_TRUE(again.ok) << again.error;
      EXPECT_TRUE(savecheck::sameBytes(readFileBytes(fresh.file("IMG.BIN")), input));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SaveWithoutEditTest, ::testing::ValuesIn(layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           // GoogleTest needs unique names without spaces or punctuation: "256 KB
                           // with the 0x99 flag" becomes "256KBwiththe0x99flag". Two layouts whose
                           // names differ only in the dropped characters would clash.
                           std::string n;
                           for (const char c : std::string(info.param.name))
                             if (std::isalnum(uint8_t(c))) n += c;
                           return n;
                         });

}  // namespace
