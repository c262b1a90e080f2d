// The image checksum of mode 1 ("*BS1" kind 6) ends at the last two bytes of
// the 64 KB the record lies in.  With the record in the top 64 KB that place
// is the version byte at size - 2, so a saved image carries its checksum
// there and is no longer taken as a 6.0 image.  This test keeps that known
// consequence of the checksum rule in view.
#include <gtest/gtest.h>

#include "image/layout.h"
#include "image_builder.h"
#include "test_support.h"

namespace {

TEST(SaveVersionByte, KindSixChecksumInTheTop64KOverwritesTheVersionByte) {
  TempDir dir;
  ImageSpec recipe = imageSpecForSize(0x80000);
  recipe.bs1Kind = 6;
  recipe.bs1KindSixInTop64K = true;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
  ASSERT_GE(facts.bs1Offset, int64_t(0x70000));
  const size_t versionPlace = 0x80000 - layout::kVersionByteFromEnd;
  ASSERT_EQ(readFileBytes(dir.file("IMG.BIN"))[versionPlace], layout::kVersionByte);

  const std::string run = "cd " + shellQuote(dir.path()) + " && env -u _LAST " +
                          shellQuote(builtProgram("tarvex6")) + " IMG.BIN -m Hello </dev/null";
  const CommandResult first = runCommand(run);
  ASSERT_EQ(first.status, 0) << first.output;

  // The sum from chainStart up to the version byte now stands in its place.
  const std::vector<uint8_t> saved = readFileBytes(dir.file("IMG.BIN"));
  ASSERT_EQ(saved.size(), 0x80000u);
  uint8_t sum = 0;
  for (size_t i = facts.chainStart; i < versionPlace; ++i) sum = uint8_t(sum + saved[i]);
  EXPECT_EQ(saved[versionPlace], sum);

  ASSERT_NE(sum, layout::kVersionByte) << "pick another message: this sum happens to be 0x60";
  const CommandResult second = runCommand(run);
  EXPECT_NE(second.status, 0);
  EXPECT_NE(second.output.find("!! BIOS version not 6.0 !!"), std::string::npos) << second.output;
}

}  // namespace
