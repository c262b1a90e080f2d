// The words of the image library's refusal codes (texts/reasons.h): every
// code of every area has a text, the boxed ones in the "!! ... !!" form, and
// the facts a refusal carries land in its words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/layout.h"
#include "texts/reasons.h"

namespace {

bool boxed(const std::string& text) { return text.starts_with("!! ") && text.find(" !!") != std::string::npos; }

}  // namespace

TEST(ReasonTexts, EveryCodeHasAText) {
  for (int i = 1; i < kLoadRefusalCount; ++i) {
    const LoadRefusal r = LoadRefusal(i);
    LoadReason reason{r, "the detail"};
    reason.fit = SetupFit::GroupLoop;
    const std::string text = loadRefusalText(reason);
    // A refusal that ends the run is a line of its own (or the facts' own
    // words), not a box.
    EXPECT_TRUE(loadCannotGoOn(r) ? !text.empty() : boxed(text)) << i << ": " << text;
    EXPECT_FALSE(loadRefusalLine(reason, "IMG.BIN").empty()) << i;
  }
  for (int i = 1; i < kSetupFitCount; ++i) EXPECT_TRUE(boxed(setupFitText(SetupFit(i)))) << i;
  for (int i = 1; i < kSaveRefusalCount; ++i) EXPECT_TRUE(boxed(saveRefusalText(SaveRefusal(i)))) << i;
  for (int i = 1; i < kModuleRefusalCount; ++i) {
    const std::string text = moduleRefusalText({ModuleRefusal(i), "NAME", 0x4086, 3, "why", 10});
    EXPECT_TRUE(boxed(text)) << i << ": " << text;
  }
  for (int i = 1; i < kContentRefusalCount; ++i) {
    const std::string text = contentRefusalText({ContentRefusal(i)});
    EXPECT_TRUE(boxed(text)) << i << ": " << text;
  }
  for (int i = 1; i < kSetupRefusalCount; ++i) {
    const SetupRefusal r = SetupRefusal(i);
    EXPECT_TRUE(boxed(setupRefusalText(r))) << i;
    EXPECT_TRUE(std::string(setupRefusalTitle(r)) == "MESSAGE" || std::string(setupRefusalTitle(r)) == "Error") << i;
  }
  // None says nothing.
  EXPECT_EQ(loadRefusalText({}), "");
  EXPECT_EQ(moduleRefusalText({}), "");
  EXPECT_EQ(contentRefusalText({}), "");
  EXPECT_STREQ(setupRefusalText(SetupRefusal::None), "");
}

TEST(ReasonTexts, TheFactsOfARefusalAreInItsWords) {
  ContentReason otherDevice{ContentRefusal::RomOtherDevice};
  otherDevice.newRom = {0x10EC, 0x8139, "", "RTL-8139"};
  otherDevice.moduleRom = {0x8086, 0x1229, "", ""};
  ContentReason noneFor{ContentRefusal::MicrocodeNoneFor};
  noneFor.cpuid = 0x6B1;
  ContentReason noneLeft = noneFor;
  noneLeft.code = ContentRefusal::MicrocodeNoneLeft;
  noneLeft.flagsGiven = true;
  noneLeft.platformFlags = 0x10;
  LoadReason items{LoadRefusal::UnknownModuleMethod, "-lh7-"};
  items.moduleType = layout::kTypeItems;
  LoadReason past{LoadRefusal::ModulePastEnd};
  past.offset = 0x1A2B;
  ModuleReason number{ModuleRefusal::NoModuleNumber};
  number.number = 7;
  const std::vector<std::pair<std::string, std::string>> cases{
      {moduleRefusalText({ModuleRefusal::SystemSegment, {}, layout::kTypeSystem}),
       "!! Load segment 5000 is the system BIOS module's !!"},
      {moduleRefusalText({ModuleRefusal::BootBlockModule, "HTINIT.EXE", 0x407A}),
       "!! The boot block points at HTINIT.EXE (407A): it can't be removed !!"},
      {moduleRefusalText(number), "!! No module number 7 !!"},
      {moduleRefusalText({ModuleRefusal::CannotPack, {}, 0, 0, "too large"}),
       "!! The module can't be packed: too large !!"},
      {contentRefusalText(otherDevice),
       "!! The new option ROM is for 10EC:8139 (unknown vendor RTL-8139), the module's for 8086:1229 (--force puts "
       "it in all the same) !!"},
      {contentRefusalText(noneFor), "!! The module holds no update for CPUID 0x000006B1 !!"},
      {contentRefusalText(noneLeft),
       "!! No update would be left after CPUID 0x000006B1 flags 0x00000010 (remove the module itself instead) !!"},
      {loadRefusalText(items), "!! Unknown method -lh7- in the item module !!"},
      {loadRefusalText(past), "!! Module at 0x1A2B runs past the end of the file !!"},
      {loadRefusalText({LoadRefusal::CannotOpen, "IMG.BIN"}), "Can't open file IMG.BIN!"},
      // A box and a command line word an image of no image size each their way.
      {loadRefusalText({LoadRefusal::UnsupportedSize}), "!! Not a supported BIOS image !!"},
      {loadRefusalLine({LoadRefusal::UnsupportedSize}, "IMG.BIN"),
       "!! IMG.BIN is not of an image size (128 KB to 4 MB) !!"},
      {overflowText(0), "!! BIOS overflow by large code !!"},
      {overflowText(12), "!! BIOS overflow by large code !! 12 bytes missing"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}
