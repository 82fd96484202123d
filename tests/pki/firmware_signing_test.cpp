#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "pki_test_keys.h"

namespace decryptdll {
namespace {

using test::Bytes;

// The hash text the operator sees: "XX " per digest byte.
std::string HashText(const Bytes& digest) {
  std::string text;
  for (uint8_t byte : digest) text += test::Hex(&byte, 1) + " ";
  return text;
}

#if defined(__linux__)
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}
#endif

class FirmwareSigning : public ::testing::Test {
 protected:
  void SetUp() override {
    firmware_ = dir_.File("image.bin");
    key_ = dir_.File("key.pem");
    signature_ = dir_.File("image.sig");
    test::WriteFile(key_, test::PrivatePem(test::Rsa2048()));
  }

  uint8_t Sign(const std::string& firmware, const std::string& key, const std::string& signature) {
    return Sign_FirmwareCode(firmware.c_str(), key.c_str(), signature.c_str());
  }

  test::TempDir dir_;
  std::string firmware_;
  std::string key_;
  std::string signature_;
};

TEST_F(FirmwareSigning, SignsImagesOfEverySizeAndTellsEachStep) {
  // Sizes around the reading piece and a multi-megabyte image.
  for (std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 3u << 20}) {
    const Bytes image = test::RandomBytes(size);
    test::WriteFile(firmware_, image);
    std::filesystem::remove(signature_);
    test::MessageRecorder recorder;
    ASSERT_EQ(Sign(firmware_, key_, signature_), 1) << size;
    const std::vector<std::string> expected = {HashText(test::OpenSslSha256(image)), "OK!",
                                               "Sign_SUCCESS"};
    EXPECT_EQ(recorder.texts(), expected) << size;
    for (const auto& message : recorder.messages()) {
      EXPECT_EQ(message.caption, "DecryptDLL");
      EXPECT_EQ(message.type, 0u);
    }
    const Bytes signature = test::ReadFile(signature_);
    EXPECT_EQ(signature.size(), 256u) << size;
    EXPECT_TRUE(test::OpenSslVerifyPkcs1(test::Rsa2048(), image, signature)) << size;
  }
}

TEST_F(FirmwareSigning, SignatureHasTheLengthOfA3072BitKey) {
  const Bytes image = test::RandomBytes(1000);
  test::WriteFile(firmware_, image);
  test::WriteFile(key_, test::PrivatePem(test::Rsa3072()));
  test::MessageRecorder recorder;
  ASSERT_EQ(Sign(firmware_, key_, signature_), 1);
  const Bytes signature = test::ReadFile(signature_);
  EXPECT_EQ(signature.size(), 384u);
  EXPECT_TRUE(test::OpenSslVerifyPkcs1(test::Rsa3072(), image, signature));
}

TEST_F(FirmwareSigning, ReplacesAnExistingSignatureFile) {
  const Bytes image = test::RandomBytes(77);
  test::WriteFile(firmware_, image);
  test::WriteFile(signature_, Bytes(1000, 0x11));
  test::MessageRecorder recorder;
  ASSERT_EQ(Sign(firmware_, key_, signature_), 1);
  const Bytes signature = test::ReadFile(signature_);
  ASSERT_EQ(signature.size(), 256u);
  EXPECT_TRUE(test::OpenSslVerifyPkcs1(test::Rsa2048(), image, signature));
}

TEST_F(FirmwareSigning, MissingFirmwareShowsItsPathOnly) {
  test::MessageRecorder recorder;
  const std::string missing = dir_.File("missing.bin");
  EXPECT_EQ(Sign(missing, key_, signature_), 0);
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{missing});
  EXPECT_FALSE(test::FileExists(signature_));
}

TEST_F(FirmwareSigning, KeyFailuresShowTheirStepAfterTheHash) {
  const Bytes image = test::RandomBytes(100);
  test::WriteFile(firmware_, image);
  test::WriteFile(dir_.File("ec.pem"), test::PrivatePem(test::EcP256()));
  test::WriteFile(dir_.File("encrypted.pem"), test::EncryptedPrivatePem(test::Rsa2048(), "pw"));
  test::WriteFile(dir_.File("text.pem"), Bytes(64, 'k'));
  const std::string hash = HashText(test::OpenSslSha256(image));
  const struct {
    std::string key;
    std::string message;
  } cases[] = {
      {dir_.File("missing.pem"), "EVP_PKEY_CTX_new error\n"},
      {dir_.File("text.pem"), "EVP_PKEY_CTX_new error\n"},
      {dir_.File("encrypted.pem"), "EVP_PKEY_CTX_new error\n"},
      {dir_.File("ec.pem"), "EVP_PKEY_CTX_set_rsa_padding error\n"},
  };
  for (const auto& c : cases) {
    test::MessageRecorder recorder;
    EXPECT_EQ(Sign(firmware_, c.key, signature_), 0xFF) << c.key;
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{hash, c.message})) << c.key;
    EXPECT_FALSE(test::FileExists(signature_)) << c.key;
  }
}

TEST_F(FirmwareSigning, UncreatableSignatureFileIsReportedAfterOk) {
  const Bytes image = test::RandomBytes(10);
  test::WriteFile(firmware_, image);
  const std::string nowhere = dir_.File("no-such-dir/image.sig");
  test::MessageRecorder recorder;
  EXPECT_EQ(Sign(firmware_, key_, nowhere), 0xFF);
  EXPECT_EQ(recorder.texts(),
            (std::vector<std::string>{HashText(test::OpenSslSha256(image)), "OK!", nowhere}));
  EXPECT_FALSE(test::FileExists(nowhere));
}

TEST_F(FirmwareSigning, FirmwareThatCannotBeReadWholeIsRefused) {
  // Larger than 2 GiB (sparse, never read), and a directory that opens but
  // does not read.
  const std::string huge = dir_.File("huge.bin");
  test::WriteFile(huge, Bytes{});
  std::filesystem::resize_file(huge, (uint64_t{1} << 31) + 1);
  std::vector<std::string> paths = {huge};
#if !defined(_WIN32)
  // (The Windows C runtime does not open a directory as a file at all.)
  const std::string directory = dir_.File("subdir");
  std::filesystem::create_directory(directory);
  paths.push_back(directory);
#endif
  for (const std::string& path : paths) {
    test::MessageRecorder recorder;
    EXPECT_EQ(Sign(path, key_, signature_), 0xFF) << path;
    EXPECT_EQ(recorder.texts(), std::vector<std::string>{path}) << path;
    EXPECT_FALSE(test::FileExists(signature_)) << path;
  }
}

#if defined(__linux__)
TEST_F(FirmwareSigning, LeavesNoFileOpen) {
  test::WriteFile(firmware_, test::RandomBytes(5000));
  test::WriteFile(dir_.File("ec.pem"), test::PrivatePem(test::EcP256()));
  test::MessageRecorder recorder;
  const std::size_t before = OpenDescriptors();
  EXPECT_EQ(Sign(firmware_, key_, signature_), 1);
  EXPECT_EQ(Sign(firmware_, dir_.File("ec.pem"), signature_ + "2"), 0xFF);
  EXPECT_EQ(Sign(firmware_, key_, dir_.File("none/x.sig")), 0xFF);
  EXPECT_EQ(Sign(dir_.File("missing.bin"), key_, signature_), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}
#endif

}  // namespace
}  // namespace decryptdll
