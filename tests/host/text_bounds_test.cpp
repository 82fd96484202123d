// Texts without a count: an export reads no further than the characters it
// uses. Each text here has no terminator and ends where an unreadable page
// begins, so a read past its last used character faults; every call must
// give what the same call gives with the text terminated.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "DecryptDLL.h"
#include "host_harness.h"

namespace host_test {
namespace {

// The characters of |text|, without a terminator, at the very end of a
// writable page that an inaccessible page follows.
class PageEndText {
 public:
  // Takes at most one page of text and throws when the text is longer or the pages cannot be had,
  // so a test does not run without its guard. Exactly page_ characters still fit and start at
  // base_.
  explicit PageEndText(std::string_view text) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    // Both pages start out readable and writable; taking access away from the second one turns it
    // into the guard.
    const bool guarded =
        base_ != nullptr && VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* area =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not as null, so it is turned into nullptr to give base_
    // one failure value on both platforms.
    base_ = area == MAP_FAILED ? nullptr : static_cast<char*>(area);
    const bool guarded = base_ != nullptr && mprotect(base_ + page_, page_, PROT_NONE) == 0;
#endif
    if (!guarded || text.size() > page_) throw std::runtime_error("no guarded page");
    // The end of the text is fixed to the boundary, not its start: with a 4096-byte page and 20
    // characters it starts at offset 4076, its last character is at 4095, and reading offset 4096
    // faults.
    text_ = base_ + page_ - text.size();
    std::memcpy(text_, text.data(), text.size());
  }
  ~PageEndText() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * page_);
#endif
  }
  // A copy would hold the same base_, and the second destructor would release pages already
  // released.
  PageEndText(const PageEndText&) = delete;
  PageEndText& operator=(const PageEndText&) = delete;

  char* data() { return text_; }
  // Nothing ends this text, so strlen, EXPECT_STREQ or a std::string built from the pointer alone
  // would run into the guard page; use Copy with a length.
  const char* c_str() const { return text_; }
  std::string Copy(std::size_t length) const { return std::string(text_, length); }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
  char* text_ = nullptr;
};

const std::vector<uint8_t> kKsn10 = FromHex(kTestKsn);

TEST(TextBounds, FormatXTypeOneReadsTwentyKsnCharacters) {
  PageEndText ksn(kTestKsn);
  Text bdk(kTestBdk), pan("401234567890"), block("1B9C1845EB993A7A");
  // The stated count must not steer the read: 0 must not mean an empty KSN, and INT_MAX must not
  // carry the read past the KSN into the guard page. The three counts have to give the same PIN.
  for (int32_t ksn_count : {0, 20, INT_MAX}) {
    SCOPED_TRACE(ksn_count);
    Buffer out(16);
    uint32_t out_length = 0;
    ASSERT_EQ(
        FormatX_PIN_Block_Decipherment(0, 1, ksn.c_str(), ksn_count, bdk.c_str(), 32, pan.c_str(),
                                       12, block.c_str(), 16, out.chars(), &out_length),
        1);
    EXPECT_STREQ(out.chars(), "1234");
    EXPECT_EQ(out_length, 4u);
  }
}

TEST(TextBounds, MasterSessionDecryptionReadsItsKeyAndAccountDigits) {
  // The key's 32 digits and the account's 16, at page ends; the account is
  // written (its first four characters become '0').
  const std::string key = "0123456789ABCDEFFEDCBA9876543210", account = "4012345678909123";
  // The terminated run comes first and sets the expected bytes. It has its own account text
  // because the call changes it; a shared one would feed the second call an altered account.
  Text key_text(key), account_text(account);
  Buffer block(8, 0x3C), out(8);
  ASSERT_EQ(MKSKDecryptTDES(key_text.c_str(), account_text.data(), 0, block.data(), out.data()), 1);

  PageEndText key_end(key), account_end(account);
  Buffer block_end(8, 0x3C), out_end(8);
  ASSERT_EQ(
      MKSKDecryptTDES(key_end.c_str(), account_end.data(), 0, block_end.data(), out_end.data()), 1);
  EXPECT_EQ(out_end.bytes(), out.bytes());
  // The rewritten account is compared too, by explicit length: 4012345678909123 becomes
  // 0000345678909123.
  EXPECT_EQ(account_end.Copy(16), std::string(account_text.c_str()));
}

TEST(TextBounds, InitialKeyLoadsReadTheirKsnAndKeyDigits) {
  // The master key text is the first 28 digits of the BDK, so its page ends right after digit 28
  // and a load that read 32 digits, as for a BDK, would fault.
  const std::string ksn = "FFFF9876543210E0", bdk = kTestBdk, master = bdk.substr(0, 28);
  Text ksn_text(ksn), bdk_text(bdk), master_text(master);
  Buffer status(15), ksn_packet(35), key_packet(59);
  ASSERT_EQ(LoadDukptKey(ksn_text.c_str(), bdk_text.c_str(), status.data(), ksn_packet.data(),
                         key_packet.data()),
            1);
  PageEndText ksn_end(ksn), bdk_end(bdk);
  Buffer status_end(15), ksn_packet_end(35), key_packet_end(59);
  ASSERT_EQ(LoadDukptKey(ksn_end.c_str(), bdk_end.c_str(), status_end.data(), ksn_packet_end.data(),
                         key_packet_end.data()),
            1);
  EXPECT_EQ(status_end.bytes(), status.bytes());
  EXPECT_EQ(ksn_packet_end.bytes(), ksn_packet.bytes());
  EXPECT_EQ(key_packet_end.bytes(), key_packet.bytes());

  Buffer master_status(15), master_packet(59);
  ASSERT_EQ(
      LoadMasterKeyVask(0x0102, master_text.c_str(), master_status.data(), master_packet.data()),
      1);
  PageEndText master_end(master);
  Buffer master_status_end(15), master_packet_end(59);
  ASSERT_EQ(LoadMasterKeyVask(0x0102, master_end.c_str(), master_status_end.data(),
                              master_packet_end.data()),
            1);
  EXPECT_EQ(master_status_end.bytes(), master_status.bytes());
  EXPECT_EQ(master_packet_end.bytes(), master_packet.bytes());
}

TEST(TextBounds, ActivationAndTextBdkCallsReadThirtyTwoBdkDigits) {
  PageEndText bdk_end(kTestBdk);
  Text bdk(kTestBdk);
  // A request whose challenge does not match keeps the KSN (result 5); the
  // answers then derive from the BDK text.
  Buffer request(26);
  std::memcpy(request.data(), kKsn10.data(), 10);
  // ActRply and DEACTRPLY take no KSN argument and work from the one kept by this call, so it has
  // to precede them.
  ASSERT_EQ(ActAuth(request.data(), bdk.c_str(), 1), 5);
  Buffer answer(22);
  ASSERT_EQ(ActRply(bdk.c_str(), 1, answer.data()), 1);
  Buffer tdes(14), aes(22);
  ASSERT_EQ(DEACTRPLY(bdk.c_str(), 1, tdes.data(), aes.data()), 1);

  // Repeated with the page-end text to test this call's own read of the BDK; the answers below
  // then start from the same KSN as in the first run.
  EXPECT_EQ(ActAuth(request.data(), bdk_end.c_str(), 1), 5);
  Buffer answer_end(22);
  EXPECT_EQ(ActRply(bdk_end.c_str(), 1, answer_end.data()), 1);
  EXPECT_EQ(answer_end.bytes(), answer.bytes());
  Buffer tdes_end(14), aes_end(22);
  EXPECT_EQ(DEACTRPLY(bdk_end.c_str(), 1, tdes_end.data(), aes_end.data()), 1);
  EXPECT_EQ(tdes_end.bytes(), tdes.bytes());

  for (int32_t type : {1, 2}) {
    // The result comes back in the data buffer, so the two runs need separate, equally filled
    // ones; a shared buffer would give the second call the first call's output.
    Buffer ksn(10), iv(16), data(32, 0x11), data_end(32, 0x11);
    std::memcpy(ksn.data(), kKsn10.data(), 10);
    ASSERT_EQ(DecryptDLL(type, bdk.c_str(), ksn.data(), 32, data.data(), iv.data()), 1);
    ASSERT_EQ(DecryptDLL(type, bdk_end.c_str(), ksn.data(), 32, data_end.data(), iv.data()), 1);
    EXPECT_EQ(data_end.bytes(), data.bytes()) << "cipher " << type;
  }
}

}  // namespace
}  // namespace host_test
