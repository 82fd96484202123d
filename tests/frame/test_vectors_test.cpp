// The known-answer file loader: blocks become vectors, and a file that
// yields none, a malformed line or a missing file fails instead of passing.
#include "support/test_vectors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace decryptdll {
namespace {

TEST(TestVectorLoader, ReadsBlocks) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  ASSERT_EQ(vectors.size(), 16u);
  EXPECT_EQ(vectors[0].Get("InitialKeyId"), "1234567890123456");
  EXPECT_EQ(vectors[1].Get("Counter"), "00000001");
  EXPECT_FALSE(vectors[15].Has("PinKey"));
}

TEST(TestVectorLoader, RefusesFilesWithoutVectors) {
  EXPECT_THROW(test::LoadTestVectors("frame/no_vectors.txt"), std::runtime_error);
  EXPECT_THROW(test::LoadTestVectors("frame/no_such_file.txt"), std::runtime_error);
}

}  // namespace
}  // namespace decryptdll
