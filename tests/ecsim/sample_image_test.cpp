#include "apps/ecsim/sample_image.h"

#include <gtest/gtest.h>

#include <string>

#include "image/tags.h"

namespace {

ImageTags scan(const std::vector<uint8_t>& bytes) {
  ImageTags tags;
  find_image_tags(bytes.data(), static_cast<uint32_t>(std::min<size_t>(bytes.size(), 65536)),
                  &tags);
  return tags;
}

TEST(EcsimSampleImage, DefaultsMatchTheDefaultVirtualNotebook) {
  const auto image = ecsim::make_sample_image({});
  ASSERT_TRUE(image.error.empty());
  ASSERT_EQ(image.bytes.size(), 65536u);
  const ImageTags tags = scan(image.bytes);
  EXPECT_TRUE(tags.has_version);
  EXPECT_STREQ(tags.version, "1.23");
  EXPECT_STREQ(tags.project, "ZY1400");
  EXPECT_STREQ(tags.chip, "ZT4410");
  // Firmware-like filler: not erased, and no accidental auto-load signature.
  EXPECT_GT(
      std::count_if(image.bytes.begin(), image.bytes.end(), [](uint8_t b) { return b != 0xFF; }),
      60000);
  for (size_t i = 0; i + 3 < image.bytes.size(); ++i) {
    ASSERT_FALSE(image.bytes[i] == 0xA5 && image.bytes[i + 1] == 0xA5 && image.bytes[i + 3] == 0x85)
        << i;
  }
}

TEST(EcsimSampleImage, TagsCanBeChangedMovedOrLeftOut) {
  ecsim::ImageRecipe recipe;
  recipe.size = 131072;
  recipe.version = "2.00";
  recipe.version_at = 0x9000;
  recipe.project.reset();
  recipe.chip = "99";
  recipe.autoload_at = 0x100;
  recipe.fill = ecsim::ImageRecipe::Fill::Erased;
  const auto image = ecsim::make_sample_image(recipe);
  ASSERT_TRUE(image.error.empty());
  EXPECT_EQ(image.bytes.size(), 131072u);
  const ImageTags tags = scan(image.bytes);
  EXPECT_STREQ(tags.version, "2.00");
  EXPECT_FALSE(tags.has_project);
  EXPECT_STREQ(tags.chip, "ZT4499");
  EXPECT_EQ(std::string(image.bytes.begin() + 0x100, image.bytes.begin() + 0x104),
            std::string("\xA5\xA5\x00\x85", 4));
  EXPECT_EQ(image.bytes[0x9000 - 1], 0xFF);
}

TEST(EcsimSampleImage, FieldsThatDoNotFitAreRefused) {
  ecsim::ImageRecipe recipe;
  recipe.size = 200;
  EXPECT_FALSE(ecsim::make_sample_image(recipe).error.empty());  // project tag at 0x140
  recipe.size = 0;
  EXPECT_FALSE(ecsim::make_sample_image(recipe).error.empty());
  recipe = {};
  recipe.autoload_at = 65534;
  const auto image = ecsim::make_sample_image(recipe);
  EXPECT_FALSE(image.error.empty());
  EXPECT_TRUE(image.bytes.empty());
}

}  // namespace
