// A builder image as bytes, for tests that only need the image: the build
// must succeed (a test failure otherwise); the facts go to factsOut if given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image_builder.h"

inline std::vector<uint8_t> build(const ImageSpec& recipe, ImageFacts* factsOut = nullptr) {
  std::vector<uint8_t> image;
  ImageFacts facts = buildImage(recipe, image);
  EXPECT_TRUE(facts.ok) << facts.error;
  if (factsOut) *factsOut = facts;
  return image;
}
