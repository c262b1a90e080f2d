// Over the builder's layouts and every screen: the screen opened and left at
// once, then the save F2 runs.  Every module of the saved image unpacks to
// the content the load read (the system module's name and packing aside),
// and a save with no screen opened at all changes no content byte either.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "../editors/editor_fixture.h"
#include "../image/save_check.h"
#include "image/load.h"
#include "image/setup_model.h"
#include "lzh/lzh.h"
#include "main_screen.h"
#include "oracles.h"
#include "sample_recipe.h"
#include "setup/tree_view.h"
#include "../editors/editor_screen.h"
#include "shell/actions.h"
#include "shell/main_loop.h"
#include "shell/save_flow.h"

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

// Variants reuse one recipe variable, so it is assigned anew before each change; otherwise a
// setting would leak into the layouts after it.
std::vector<Layout> layouts() {
  std::vector<Layout> out;
  for (const layout::SizeInfo& s : layout::kSizes) out.push_back({s.sizeText.data(), imageSpecForSize(s.fileSize)});
  ImageSpec r = imageSpecForSize(0x40000);
  // For size class 2 this flag makes buildImage start the module chain at 0 instead of 0x20000.
  r.bbssFlag = true;
  out.push_back({"256 KB with the 0x99 flag", r});
  r = ImageSpec{};
  r.groups = GroupLayout::Wide;
  out.push_back({"wide groups", r});
  r = ImageSpec{};
  // buildSetupContent writes the item records into the F000 segment in either case, so leaving the
  // module out still leaves records to read.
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

// Each screen gets its own directory, session and image, so no save builds on another screen's. A
// failed ASSERT ends the whole layout, while a failed EXPECT lets the remaining modules and
// screens be checked.
TEST_P(SaveWithoutEditTest, EveryModuleKeepsItsContent) {
  {
    // The image loads (a refused one would end in the LOAD list).
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(buildImage(GetParam().recipe, bytes).ok);
    // A separate state and model keep this trial load out of the session; the size class is set
    // before readImage gets them.
    ImageState probe;
    probe.sizeClass = layout::sizeClassOf(bytes.size());
    SetupModel model{probe};
    const LoadOutcome loaded = readImage(ByteView(bytes), probe, model);
    ASSERT_EQ(loaded.refusal, LoadRefusal::None) << loaded.detail;
    ASSERT_TRUE(loaded.damaged.empty());
  }
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    TempDir fresh;
    resetSessionForTest(savedCwd + "/", fresh.path() + "/");
    // Refills facts for this file; the chain start and the expected module contents below come
    // from it.
    ASSERT_TRUE(writeImageFile(fresh.file("IMG.BIN"), GetParam().recipe, &facts)) << facts.error;
    session.imageFileName = fresh.file("IMG.BIN");
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
    showLoadedMainScreen();
    if (screen.run) {
      // Queued before the screen opens, since run returns only once the screen is left; zero keys
      // left then shows that the Esc was read.
      keys(keyseq::Esc);
      screen.run();
      EXPECT_EQ(console.keysLeft(), 0u);
    }
    const SaveResult saved = runSavePipeline("");
    ASSERT_TRUE(saved.ok) << saved.error;

    const std::vector<uint8_t> image = readFileBytes(fresh.file("IMG.BIN"));
    const std::vector<ChainModule> chain = walkChain(image, facts.chainStart).modules;
    // Equal counts let index i pair a saved module with its facts: buildImage records the system
    // module first and the others in chain order.
    ASSERT_EQ(chain.size(), facts.modules.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      SCOPED_TRACE(facts.modules[i].name);
      const ChainModule& m = chain[i];
      // The PE modules are re-based to where they lie by every save.
      if (layout::isPeModuleType(m.type)) {
        EXPECT_TRUE(savecheck::peModuleRelocated(image, m, facts.modules[i].content));
        continue;
      }
      // subspan has undefined behaviour beyond the end of the image, so a bad length must stop the
      // test first.
      ASSERT_LE(m.offset + m.length, image.size());
      const UnpackResult u = unpackModule(std::span(image).subspan(m.offset, m.length));
      EXPECT_TRUE(u.ok) << u.error;
      EXPECT_TRUE(u.data == (i == 0 ? facts.systemModule : facts.modules[i].content));
    }
    // A second save of the same run, again without an edit, writes every
    // module as the first one did, the executable modules included.
    if (!screen.run) {
      const SaveResult again = runSavePipeline("");
      ASSERT_TRUE(again.ok) << again.error;
      const std::vector<uint8_t> second = readFileBytes(fresh.file("IMG.BIN"));
      const std::vector<ChainModule> chain2 = walkChain(second, facts.chainStart).modules;
      ASSERT_EQ(chain2.size(), chain.size());
      for (size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE(facts.modules[i].name);
        // Place and length must match first, because std::equal takes its byte count from the
        // first image alone and reads as many from the second.
        ASSERT_EQ(chain2[i].offset, chain[i].offset);
        ASSERT_EQ(chain2[i].length, chain[i].length);
        EXPECT_TRUE(std::equal(image.begin() + long(chain[i].offset),
                               image.begin() + long(chain[i].offset + chain[i].length), second.begin() + long(chain[i].offset)));
      }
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
