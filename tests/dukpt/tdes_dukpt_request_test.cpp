// Triple-DES DUKPT requests (dukpt_request.h): the ANSI X9.24-1 published
// values (IPEK, transaction, PIN, MAC and data keys, the PIN blocks under the
// PIN keys), every variant of X9.24-1-2009 Annex A against the OpenSSL
// reference transaction key with the masks written here, the request
// variants against the library's DeriveDukptKey, the from-IPEK path, and the
// refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::Slice;
namespace ref = test::reference;

Bytes ToBytes(const DukptKey& key) { return Bytes(key.bytes().begin(), key.bytes().end()); }

// The BDK of the ANSI X9.24-1:2009 A.4 example, which the PIN block file
// does not repeat.
const Bytes kExampleBdk = FromHex("0123456789ABCDEFFEDCBA9876543210");

// Derives |variant| for |ksn| from |bdk| and from the IPEK, which must
// agree; the key from the BDK is returned.
Bytes DeriveBothWays(TdesDukptVariant variant, const Bytes& bdk, const Bytes& ksn) {
  DukptKey from_bdk;
  DukptKey ipek;
  EXPECT_EQ(DeriveTdesDukptKey({DukptKeySource::kBdk, variant}, bdk, ksn, from_bdk, &ipek),
            DukptStatus::kOk);
  DukptKey from_ipek;
  DukptKey ipek_back;
  EXPECT_EQ(DeriveTdesDukptKey({DukptKeySource::kInitialKey, variant}, ipek.bytes(), ksn, from_ipek,
                               &ipek_back),
            DukptStatus::kOk);
  EXPECT_EQ(Hex(ToBytes(from_bdk)), Hex(ToBytes(from_ipek)));
  EXPECT_EQ(Hex(ToBytes(ipek)), Hex(ToBytes(ipek_back)));
  EXPECT_EQ(from_bdk.size(), 16u);
  return ToBytes(from_bdk);
}

// The variant codes of x9_24_1_keys.txt are DukptVariant codes (255: none).
TdesDukptVariant RequestVariantOf(long long code) {
  switch (code) {
    case 255:
      return TdesDukptVariant::kTransactionKey;
    case kDukptPin:
      return TdesDukptVariant::kPin;
    case kDukptMac:
      return TdesDukptVariant::kMacRequest;
    case kDukptData:
      return TdesDukptVariant::kDataRequestOneWay;
    default:
      ADD_FAILURE() << "no variant " << code;
      return TdesDukptVariant::kTransactionKey;
  }
}

TEST(TdesDukptRequest, PublishedKeys) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("dukpt/x9_24_1_keys.txt")) {
    SCOPED_TRACE(v.Where());
    const Bytes ksn = v.Bytes("Ksn");
    EXPECT_EQ(v.Get("Key"),
              Hex(DeriveBothWays(RequestVariantOf(v.Int("Variant")), v.Bytes("Bdk"), ksn)));
    ++checked;
  }
  // The library's data exports' data keys, the one-way form.
  for (const auto& v : test::LoadTestVectors("transaction/x9_24_1_data_keys.txt")) {
    SCOPED_TRACE(v.Where());
    EXPECT_EQ(v.Get("DataKey"), Hex(DeriveBothWays(TdesDukptVariant::kDataRequestOneWay,
                                                   v.Bytes("Bdk"), v.Bytes("Ksn"))));
    ++checked;
  }
  EXPECT_EQ(checked, 7 + 2);
}

TEST(TdesDukptRequest, PublishedInitialKeys) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("dukpt/x9_24_1_ipek.txt")) {
    SCOPED_TRACE(v.Where());
    DukptKey ipek;
    ASSERT_EQ(DeriveTdesDukptInitialKey(v.Bytes("Bdk"), v.Bytes("Ksn"), ipek), DukptStatus::kOk);
    EXPECT_EQ(v.Get("Ipek"), Hex(ToBytes(ipek)));
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

// The published PIN blocks, enciphered under the PIN keys of their KSNs.
TEST(TdesDukptRequest, PublishedPinBlocksUnderThePinKeys) {
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("dukpt/x9_24_1_pin_blocks.txt")) {
    SCOPED_TRACE(v.Where());
    const Bytes pin_key = DeriveBothWays(TdesDukptVariant::kPin, kExampleBdk, v.Bytes("Ksn"));
    EXPECT_EQ(v.Get("Encrypted"), Hex(ref::TdesEcb(pin_key, v.Bytes("PinBlock"))));
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

// Every variant on random BDKs and counters: the reference transaction key
// XOR the ANSI X9.24-1-2009 Annex A mask, the one-way forms with each half
// Triple-DES encrypted (OpenSSL) under the variant key. The request variants
// are also the library's DeriveDukptKey variants.
TEST(TdesDukptRequest, EveryVariantMatchesTheReference) {
  const struct {
    TdesDukptVariant variant;
    const char* mask;
    bool one_way;
    int library_variant;  // the DukptVariant it equals, -1 for none
  } variants[] = {
      {TdesDukptVariant::kTransactionKey, "00000000000000000000000000000000", false, 255},
      {TdesDukptVariant::kPin, "00000000000000FF00000000000000FF", false, kDukptPin},
      {TdesDukptVariant::kMacRequest, "000000000000FF00000000000000FF00", false, kDukptMac},
      {TdesDukptVariant::kMacResponse, "00000000FF00000000000000FF000000", false, -1},
      {TdesDukptVariant::kDataRequest, "0000000000FF00000000000000FF0000", false, -1},
      {TdesDukptVariant::kDataResponse, "000000FF00000000000000FF00000000", false, -1},
      {TdesDukptVariant::kDataRequestOneWay, "0000000000FF00000000000000FF0000", true, kDukptData},
      {TdesDukptVariant::kDataResponseOneWay, "000000FF00000000000000FF00000000", true, -1},
  };
  for (int round = 0; round < 24; ++round) {
    const Bytes bdk = test::RandomBytes(16);
    Bytes ksn = test::RandomBytes(10);
    // A counter a device uses: 1 to 10 one-bits among the 21.
    uint32_t counter = 0;
    const int ones = 1 + round % 10;
    while (std::popcount(counter) < ones) counter |= 1u << (test::RandomBytes(1)[0] % 21);
    WriteCounter(ksn.data(), counter);
    SCOPED_TRACE("KSN " + Hex(ksn));
    const Bytes transaction_key = ref::TransactionKey(bdk, ksn);
    for (const auto& c : variants) {
      SCOPED_TRACE(c.mask);
      Bytes expected = ref::Xor(transaction_key, FromHex(c.mask));
      if (c.one_way) expected = ref::TdesEcb(expected, expected);
      const Bytes derived = DeriveBothWays(c.variant, bdk, ksn);
      EXPECT_EQ(Hex(expected), Hex(derived));
      if (c.library_variant >= 0) {
        Bytes library(16, 0);
        ASSERT_TRUE(DeriveDukptKey(bdk.data(), ksn.data(), static_cast<uint8_t>(c.library_variant),
                                   library.data(), nullptr));
        EXPECT_EQ(Hex(library), Hex(derived));
      }
    }
    DukptKey ipek;
    ASSERT_EQ(DeriveTdesDukptInitialKey(bdk, ksn, ipek), DukptStatus::kOk);
    EXPECT_EQ(Hex(ref::Ipek(bdk, ksn)), Hex(ToBytes(ipek)));
  }
}

void ExpectRefused(const TdesDukptRequest& request, const Bytes& base, const Bytes& ksn,
                   DukptStatus expected, const char* what) {
  SCOPED_TRACE(what);
  const Bytes sentinel(20, 0x3C);
  DukptKey key;
  DukptKey ipek;
  ASSERT_TRUE(key.Assign(sentinel));
  ASSERT_TRUE(ipek.Assign(sentinel));
  EXPECT_EQ(DeriveTdesDukptKey(request, base, ksn, key, &ipek), expected);
  EXPECT_EQ(Hex(sentinel), Hex(ToBytes(key)));
  EXPECT_EQ(Hex(sentinel), Hex(ToBytes(ipek)));
}

TEST(TdesDukptRequest, RefusalsNameTheirReasonAndWriteNothing) {
  const Bytes bdk = test::RandomBytes(16);
  const Bytes ksn = FromHex("FFFF9876543210E00001");
  const TdesDukptRequest good{DukptKeySource::kBdk, TdesDukptVariant::kPin};
  {
    DukptKey key;
    ASSERT_EQ(DeriveTdesDukptKey(good, bdk, ksn, key), DukptStatus::kOk);  // the control
  }
  ExpectRefused({DukptKeySource::kBdk, static_cast<TdesDukptVariant>(8)}, bdk, ksn,
                DukptStatus::kBadArgument, "variant outside the list");
  ExpectRefused({static_cast<DukptKeySource>(2), TdesDukptVariant::kPin}, bdk, ksn,
                DukptStatus::kBadArgument, "source outside the list");
  ExpectRefused(good, test::RandomBytes(24), ksn, DukptStatus::kBadLength, "24-byte BDK");
  ExpectRefused(good, Slice(bdk, 0, 8), ksn, DukptStatus::kBadLength, "8-byte BDK");
  ExpectRefused(good, bdk, Slice(ksn, 0, 8), DukptStatus::kBadLength, "8-byte KSN");
  ExpectRefused(good, bdk, FromHex("FFFF9876543210E0000100"), DukptStatus::kBadLength,
                "11-byte KSN");
  ExpectRefused(good, bdk, FromHex("123456789012345600000001"), DukptStatus::kBadLength,
                "an AES DUKPT KSN");
  ExpectRefused(good, bdk, FromHex("FFFF9876543210E00000"), DukptStatus::kKsnNotUsable,
                "counter 0");
  ExpectRefused(good, bdk, FromHex("FFFF9876543210E007FF"), DukptStatus::kKsnNotUsable,
                "eleven one-bits");
  ExpectRefused({DukptKeySource::kInitialKey, TdesDukptVariant::kDataRequest}, bdk,
                FromHex("FFFF98765432100FFFFF"), DukptStatus::kKsnNotUsable,
                "twenty one-bits from the IPEK");

  DukptKey ipek;
  EXPECT_EQ(DeriveTdesDukptInitialKey(Slice(bdk, 0, 15), ksn, ipek), DukptStatus::kBadLength);
  EXPECT_EQ(DeriveTdesDukptInitialKey(bdk, Slice(ksn, 0, 9), ipek), DukptStatus::kBadLength);
  EXPECT_TRUE(ipek.empty());
  // The initial KSN itself (counter 0) has an IPEK.
  EXPECT_EQ(DeriveTdesDukptInitialKey(bdk, FromHex("FFFF9876543210E00000"), ipek),
            DukptStatus::kOk);
}

}  // namespace
}  // namespace decryptdll
