// The one null-pointer policy of the exports: with any one pointer argument
// null (one the export reads or writes), an export returns its failure
// result, writes nothing and shows nothing; with every pointer given, the
// same call succeeds, so each refusal is the null's doing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "host_harness.h"

namespace host_test {
namespace {

// The pointer arguments of one call: heap buffers with fixed contents, any
// one of which can be handed over as null.
class Arguments {
 public:
  explicit Arguments(std::vector<std::vector<uint8_t>> contents) {
    for (auto& c : contents) buffers_.emplace_back(std::move(c));
    originals_ = buffers_;
  }
  std::size_t size() const { return buffers_.size(); }
  void NullOut(int index) { null_ = index; }
  uint8_t* p(int index) {
    return index == null_ ? nullptr : buffers_[static_cast<std::size_t>(index)].data();
  }
  char* c(int index) { return reinterpret_cast<char*>(p(index)); }
  bool Untouched() const { return buffers_ == originals_; }

 private:
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<std::vector<uint8_t>> originals_;
  int null_ = -1;
};

std::vector<uint8_t> TextBytes(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
std::vector<uint8_t> Fill(std::size_t size, uint8_t value = 0xA5) {
  return std::vector<uint8_t>(size, value);
}

struct Case {
  const char* name;
  int failure;
  std::function<Arguments()> arguments;
  std::function<int(Arguments&)> call;
};

const std::string kBdk = kTestBdk;
const std::vector<uint8_t> kBdkBytes = FromHex(kTestBdk);
const std::vector<uint8_t> kKsn = FromHex(kTestKsn);

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto text_bdk = [](auto* fn) {
    return
        [fn](Arguments& a) { return static_cast<int>(fn(1, a.c(0), a.p(1), 16, a.p(2), a.p(3))); };
  };
  auto text_bdk_arguments = [] { return Arguments({TextBytes(kBdk), kKsn, Fill(32), Fill(8, 0)}); };
  cases.push_back({"DecryptDLL", 0, text_bdk_arguments, text_bdk(&DecryptDLL)});
  cases.push_back({"EncryptDLL", 0, text_bdk_arguments, text_bdk(&EncryptDLL)});

  auto byte_bdk_arguments = [] { return Arguments({kKsn, kBdkBytes, Fill(16)}); };
  auto byte_bdk = [](auto* fn) {
    return [fn](Arguments& a) { return static_cast<int>(fn(1, a.p(0), a.p(1), a.p(2), 16)); };
  };
  cases.push_back({"Data_DecryptDLL", 0, byte_bdk_arguments, byte_bdk(&Data_DecryptDLL)});
  cases.push_back({"Data_EncryptDLL", 0,
                   [] {
                     return Arguments({kKsn, kBdkBytes, Fill(48)});
                   },
                   byte_bdk(&Data_EncryptDLL)});
  cases.push_back({"PIN_DecryptDLL", 0, byte_bdk_arguments, byte_bdk(&PIN_DecryptDLL)});
  cases.push_back({"PIN_EncryptDLL", 0,
                   [] {
                     return Arguments({kKsn, kBdkBytes, Fill(48)});
                   },
                   byte_bdk(&PIN_EncryptDLL)});
  cases.push_back(
      {"CatchCurrentKey", 0,
       [] {
         return Arguments({kKsn, kBdkBytes, Fill(16)});
       },
       [](Arguments& a) { return static_cast<int>(CatchCurrentKey(0, a.p(0), a.p(1), a.p(2))); }});
  cases.push_back({"PIN_DecryptDLL_FormatX", 0,
                   [] {
                     return Arguments({FromHex("123456789012345600000001"), kBdkBytes, Fill(16)});
                   },
                   [](Arguments& a) {
                     return static_cast<int>(
                         PIN_DecryptDLL_FormatX(1, 3, a.p(0), a.p(1), a.p(2), 16));
                   }});
  cases.push_back(
      {"FIX_DecryptDLL", 0,
       [] {
         return Arguments({kBdkBytes, Fill(16)});
       },
       [](Arguments& a) { return static_cast<int>(FIX_DecryptDLL(1, a.p(0), a.p(1), 16)); }});
  cases.push_back(
      {"MKSKDecryptTDES", 0,
       [] {
         return Arguments({TextBytes(kBdk), TextBytes("0000401234567890"), Fill(8), Fill(8)});
       },
       [](Arguments& a) {
         return static_cast<int>(MKSKDecryptTDES(a.c(0), a.c(1), 0, a.p(2), a.p(3)));
       }});

  cases.push_back({"LoadDukptKey", 0,
                   [] {
                     return Arguments({TextBytes("FFFF9876543210E0"), TextBytes(kBdk), Fill(15),
                                       Fill(35), Fill(59)});
                   },
                   [](Arguments& a) {
                     return static_cast<int>(LoadDukptKey(a.c(0), a.c(1), a.p(2), a.p(3), a.p(4)));
                   }});
  cases.push_back(
      {"LoadMasterKeyVask", 0,
       [] {
         return Arguments({TextBytes("00112233445566778899AABBCCDD"), Fill(15), Fill(59)});
       },
       [](Arguments& a) {
         return static_cast<int>(LoadMasterKeyVask(1, a.c(0), a.p(1), a.p(2)));
       }});
  cases.push_back({"inject", 0,
                   [] {
                     return Arguments({kBdkBytes, kKsn, Fill(16), Fill(10)});
                   },
                   [](Arguments& a) {
                     return static_cast<int>(inject(0, 0, 0, a.p(0), a.p(1), a.p(2), a.p(3)));
                   }});
  auto first_step_arguments = [] { return Arguments({kBdkBytes, Fill(16), Fill(4)}); };
  cases.push_back({"LoadDukptCMD1", 0, first_step_arguments, [](Arguments& a) {
                     return static_cast<int>(
                         LoadDukptCMD1(a.p(0), a.p(1), reinterpret_cast<int32_t*>(a.p(2))));
                   }});
  cases.push_back({"StopMastorKey", 0, first_step_arguments, [](Arguments& a) {
                     return static_cast<int>(
                         StopMastorKey(a.p(0), a.p(1), reinterpret_cast<int32_t*>(a.p(2))));
                   }});
  cases.push_back(
      {"LoadDukptCMD2", 0,
       [] {
         return Arguments({kBdkBytes, Fill(8, 0x11), kBdkBytes, Fill(30, 0x22), Fill(64), Fill(4)});
       },
       [](Arguments& a) {
         return static_cast<int>(LoadDukptCMD2(a.p(0), 0, a.p(1), a.p(2), a.p(3), a.p(4),
                                               reinterpret_cast<int32_t*>(a.p(5))));
       }});
  cases.push_back({"LoadBDKCMD2", 0,
                   [] {
                     return Arguments({kBdkBytes, kBdkBytes, Fill(30, 0x22), Fill(64), Fill(4)});
                   },
                   [](Arguments& a) {
                     return static_cast<int>(LoadBDKCMD2(a.p(0), a.p(1), a.p(2), a.p(3),
                                                         reinterpret_cast<int32_t*>(a.p(4))));
                   }});
  // ActAuth keeps the request (its counter is not 0) for the answers below;
  // any challenge will do, a mismatch is not a refusal.
  cases.push_back({"ActAuth", 0,
                   [] {
                     std::vector<uint8_t> request = Fill(26, 0x5A);
                     return Arguments({request, TextBytes(kBdk)});
                   },
                   [](Arguments& a) { return static_cast<int>(ActAuth(a.p(0), a.c(1), 1)); }});
  cases.push_back({"ActRply", 0,
                   [] {
                     return Arguments({TextBytes(kBdk), Fill(22)});
                   },
                   [](Arguments& a) { return static_cast<int>(ActRply(a.c(0), 1, a.p(1))); }});
  cases.push_back({"DEACTRPLY", 0,
                   [] {
                     return Arguments({TextBytes(kBdk), Fill(14)});
                   },
                   [](Arguments& a) {
                     // Cipher type 1 writes the 14-byte answer only: the AES one may be null.
                     return static_cast<int>(DEACTRPLY(a.c(0), 1, a.p(1), nullptr));
                   }});

  const std::string ksn_text = kTestKsn;
  cases.push_back({"MacDataAlgrithm", 0,
                   [ksn_text] {
                     return Arguments({TextBytes(ksn_text), TextBytes(kBdk), TextBytes("0011AABB"),
                                       Fill(32), Fill(4)});
                   },
                   [](Arguments& a) {
                     return MacDataAlgrithm(a.c(0), 20, a.c(1), 32, a.c(2), 8, a.p(3),
                                            reinterpret_cast<uint32_t*>(a.p(4)));
                   }});
  cases.push_back(
      {"EncodeTo64FromBits", 0,
       [] {
         return Arguments({Fill(9), Fill(3, 0x61)});
       },
       [](Arguments& a) { return static_cast<int>(EncodeTo64FromBits(a.c(0), a.p(1), 3)); }});
  cases.push_back(
      {"DecodeFrom64ToBits", 0xFF,
       [] {
         return Arguments({Fill(8), TextBytes("YWJj")});
       },
       [](Arguments& a) { return static_cast<int>(DecodeFrom64ToBits(a.p(0), a.c(1), 0)); }});
  cases.push_back({"PackWhiteListASN_1", 0,
                   [] {
                     return Arguments({TextBytes("400000499999"), Fill(1024), Fill(4)});
                   },
                   [](Arguments& a) {
                     return PackWhiteListASN_1(a.c(0), 12, a.p(1),
                                               reinterpret_cast<uint32_t*>(a.p(2)));
                   }});
  cases.push_back({"EncDec_TDESECB", 0,
                   [] {
                     return Arguments({Fill(24, 0x01), Fill(8, 0x02), Fill(8)});
                   },
                   [](Arguments& a) { return EncDec_TDESECB(0, a.p(0), a.p(1), 8, a.p(2), 8); }});
  cases.push_back({"AES_Decrypt", 0,
                   [] {
                     return Arguments({Fill(16, 0x02), Fill(16), kBdkBytes});
                   },
                   [](Arguments& a) { return AES_Decrypt(a.p(0), a.p(1), a.p(2), 16); }});
  static const std::vector<uint8_t> certificate = [] {
    EVP_PKEY* key = GenerateRsaKey(2048);
    std::vector<uint8_t> der = SelfSignedCertificate(key, "US", "Org", "Unit", "Name");
    EVP_PKEY_free(key);
    return der;
  }();
  cases.push_back({"getX509CertificationSubjectName", 0,
                   [] {
                     const int32_t capacity = 256;
                     std::vector<uint8_t> capacity_bytes(sizeof capacity);
                     std::memcpy(capacity_bytes.data(), &capacity, sizeof capacity);
                     return Arguments({certificate, Fill(256), capacity_bytes});
                   },
                   [](Arguments& a) {
                     return getX509CertificationSubjectName(
                         a.p(0), static_cast<int32_t>(certificate.size()), a.c(1),
                         reinterpret_cast<int32_t*>(a.p(2)));
                   }});
  return cases;
}

TEST(NullArguments, EachExportRefusesEachNullPointerAndWritesNothing) {
  MessageLog log;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Arguments all = c.arguments();
    ASSERT_NE(c.call(all), c.failure) << "the call with every pointer given must succeed";
    for (int index = 0; index < static_cast<int>(all.size()); ++index) {
      Arguments a = c.arguments();
      a.NullOut(index);
      log.Clear();
      EXPECT_EQ(c.call(a), c.failure) << "argument " << index << " null";
      EXPECT_TRUE(a.Untouched()) << "argument " << index << " null";
      EXPECT_TRUE(log.messages().empty()) << "argument " << index << " null";
    }
  }
}

}  // namespace
}  // namespace host_test
