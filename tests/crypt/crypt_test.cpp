// SHA-1, the key derivation and AES-128-CBC against vectors that come from
// elsewhere: FIPS 180-1 and FIPS-197, python3's hashlib and the openssl
// command (data/make_vectors.py wrote data/crypt_vectors.inc).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "crypt/sha1.h"

namespace {

#include "data/crypt_vectors.inc"

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, int seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + 3 + seed * 13);
  return b;
}

// The digest words as the standard prints them (h0 first, big-endian).
Bytes DigestBytes(const uint32_t d[5]) {
  Bytes out;
  for (int i = 0; i < 5; i++)
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(d[i] >> s));
  return out;
}

Bytes Hash(Bytes data, bool preserve, size_t piece = 0) {
  Sha1 s;
  Sha1Init(&s);
  if (piece == 0) piece = data.size() ? data.size() : 1;
  for (size_t at = 0; at < data.size(); at += piece)
    Sha1Update(&s, data.data() + at, uint32_t(std::min(piece, data.size() - at)), preserve);
  uint32_t d[5];
  Sha1Final(&s, d, preserve);
  return DigestBytes(d);
}

Bytes Hex(const char* hex) {
  Bytes out;
  for (const char* p = hex; p[0] && p[1]; p += 2) {
    out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return out;
}

Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

TEST(Sha1, Fips180Vectors) {
  for (bool preserve : {false, true}) {
    EXPECT_EQ(Hash(Text("abc"), preserve), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(Hash(Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), preserve),
              Hex("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
    EXPECT_EQ(Hash(Bytes(1000000, 'a'), preserve, 4096), Hex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
  }
}

TEST(Sha1, MatchesHashlibAtEveryPaddingBoundary) {
  // 55 bytes pad into one block, 56 into two; whole updates, one byte at a
  // time and odd pieces all give the same digest, in both modes.
  for (const HashVector& v : kHashVectors) {
    Bytes expected(v.digest, v.digest + 20);
    for (bool preserve : {false, true}) {
      for (size_t piece : {size_t(0), size_t(1), size_t(13), size_t(64)}) {
        EXPECT_EQ(Hash(Pattern(v.length), preserve, piece), expected)
            << "length " << v.length << " piece " << piece << " preserve " << preserve;
      }
    }
  }
}

TEST(Sha1, OverwritesWholeRunsInPlaceUnlessPreserving) {
  Bytes message(128);
  memcpy(message.data(), kScheduleBlock, 64);  // goes through the state's block
  memcpy(message.data() + 64, kScheduleBlock, 64);  // hashed straight from the buffer
  Bytes original = message;
  Bytes expected = Hash(original, true);

  Sha1 s;
  Sha1Init(&s);
  Sha1Update(&s, message.data(), 128, false);
  EXPECT_TRUE(std::equal(message.begin(), message.begin() + 64, original.begin()));
  EXPECT_TRUE(std::equal(message.begin() + 64, message.end(), kScheduleTail));
  uint32_t d[5];
  Sha1Final(&s, d, false);
  EXPECT_EQ(DigestBytes(d), expected);

  message = original;
  Sha1Init(&s);
  Sha1Update(&s, message.data(), 128, true);
  EXPECT_EQ(message, original);
  Sha1Final(&s, d, true);
  EXPECT_EQ(DigestBytes(d), expected);

  // After a partial block only the runs behind the first 64 - index bytes
  // are hashed in place; the tail stays as it was.
  Bytes longer = Pattern(200, 3);
  Bytes before = longer;
  Sha1Init(&s);
  uint8_t five[5] = {1, 2, 3, 4, 5};
  Sha1Update(&s, five, 5, false);
  Sha1Update(&s, longer.data(), 200, false);  // 59 via the block, runs at 59 and 123, tail 187..199
  EXPECT_TRUE(std::equal(longer.begin(), longer.begin() + 59, before.begin()));
  EXPECT_NE(Bytes(longer.begin() + 59, longer.begin() + 187), Bytes(before.begin() + 59, before.begin() + 187));
  EXPECT_TRUE(std::equal(longer.begin() + 187, longer.end(), before.begin() + 187));
}

TEST(Sha1, BitCountCarriesIntoHighHalfAndFinalClears) {
  Sha1 s;
  Sha1Init(&s);
  s.bitCountLow = 0xFFFFFE00;  // a whole number of blocks, just below 2^32 bits
  uint8_t data[100] = {};
  Sha1Update(&s, data, 100, false);
  EXPECT_EQ(s.bitCountHigh, 1u);
  EXPECT_EQ(s.bitCountLow, 0xFFFFFE00u + 800u);
  uint32_t d[5];
  Sha1Final(&s, d, false);
  Sha1 zero;
  memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(memcmp(&s, &zero, sizeof(s)), 0);
}

TEST(KeyDerivation, MatchesIndependentVectors) {
  // Short passwords give the same key in both modes; a 40-character one
  // (80 bytes of message) differs, with or without a salt.
  for (const KeyVector& v : kKeyVectors) {
    uint8_t key[16], iv[16];
    DeriveKey(v.password, v.hasSalt ? kKeySalt : nullptr, v.preserve, key, iv);
    EXPECT_EQ(Bytes(key, key + 16), Bytes(v.key, v.key + 16)) << v.password << " salt " << v.hasSalt << " preserve " << v.preserve;
    EXPECT_EQ(Bytes(iv, iv + 16), Bytes(v.iv, v.iv + 16)) << v.password << " salt " << v.hasSalt << " preserve " << v.preserve;
  }
  auto find = [](size_t length, bool salt, bool preserve) {
    for (const KeyVector& v : kKeyVectors)
      if (strlen(v.password) == length && v.hasSalt == salt && v.preserve == preserve) return &v;
    return static_cast<const KeyVector*>(nullptr);
  };
  ASSERT_TRUE(find(2, true, false) && find(2, true, true) && find(40, true, false) && find(40, true, true));
  EXPECT_EQ(memcmp(find(2, true, false)->key, find(2, true, true)->key, 16), 0);
  EXPECT_NE(memcmp(find(40, true, false)->key, find(40, true, true)->key, 16), 0);
  EXPECT_NE(memcmp(find(40, false, false)->key, find(40, false, true)->key, 16), 0);
}

// The cache holds four derivations; these tests use passwords of their own
// so that earlier tests' entries do not interfere.
TEST(KeyCache, HitsSkipTheDerivationAndSlotsAreReusedInTurn) {
  WipeKeyCache();
  const uint8_t saltA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t saltB[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  AesDecryptor first, again;
  uint32_t before = KeyDerivationCount();
  first.SetKeyFromPassword("cache-1", saltA, false, false);
  again.SetKeyFromPassword("cache-1", saltA, false, false);
  EXPECT_EQ(KeyDerivationCount(), before + 1);
  EXPECT_EQ(memcmp(first.derivedKey, again.derivedKey, 16), 0);
  EXPECT_EQ(memcmp(first.derivedIv, again.derivedIv, 16), 0);
  // Another salt, no salt, the other mode: three new entries.
  AesDecryptor other;
  other.SetKeyFromPassword("cache-1", saltB, false, false);
  EXPECT_NE(memcmp(first.derivedKey, other.derivedKey, 16), 0);
  other.SetKeyFromPassword("cache-1", nullptr, false, false);
  other.SetKeyFromPassword("cache-1", saltA, true, false);
  EXPECT_EQ(KeyDerivationCount(), before + 4);
  // A fifth pushes out the first (slot 0); using it again derives it anew
  // into slot 1, which pushes out the salt-B entry.
  other.SetKeyFromPassword("cache-5", saltA, false, false);
  other.SetKeyFromPassword("cache-1", saltA, false, false);
  EXPECT_EQ(KeyDerivationCount(), before + 6);
  EXPECT_EQ(memcmp(first.derivedKey, other.derivedKey, 16), 0);
  other.SetKeyFromPassword("cache-1", nullptr, false, false);  // slot 2: still there
  EXPECT_EQ(KeyDerivationCount(), before + 6);
  other.SetKeyFromPassword("cache-1", saltB, false, false);  // was in slot 1
  EXPECT_EQ(KeyDerivationCount(), before + 7);
  WipeKeyCache();
}

TEST(KeyCache, EmptyPasswordOrSkipChangesNothing) {
  AesDecryptor d;
  d.PrepareKey(kCbcKey, kCbcIv);
  uint8_t chain[16];
  memcpy(chain, d.chain, 16);
  uint32_t before = KeyDerivationCount();
  d.SetKeyFromPassword("", nullptr, false, false);
  d.SetKeyFromPassword("secret", nullptr, false, true);
  EXPECT_EQ(KeyDerivationCount(), before);
  EXPECT_EQ(memcmp(d.chain, chain, 16), 0);
  Bytes data(kCbcCipher, kCbcCipher + 112);
  d.DecryptBlocks(data.data(), 112);
  EXPECT_EQ(data, Bytes(kCbcPlain, kCbcPlain + 112));
}

TEST(Aes, Fips197Vectors) {
  struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (auto& c : cases) {
    AesDecryptor d;
    uint8_t zero[16] = {};
    d.PrepareKey(Hex(c.key).data(), zero);
    Bytes block = Hex(c.cipher);
    EXPECT_EQ(d.DecryptBlocks(block.data(), 16), 16);
    EXPECT_EQ(block, Hex(c.plain));
  }
}

TEST(Aes, CbcMatchesOpensslInPlaceAndInPieces) {
  const Bytes plain(kCbcPlain, kCbcPlain + 112);
  // One call over all seven blocks, in place.
  {
    AesDecryptor d;
    d.PrepareKey(kCbcKey, kCbcIv);
    Bytes data(kCbcCipher, kCbcCipher + 112);
    EXPECT_EQ(d.DecryptBlocks(data.data(), 112), 112);
    EXPECT_EQ(data, plain);
    EXPECT_EQ(memcmp(d.chain, kCbcCipher + 96, 16), 0);
  }
  // Split calls continue the chain: 32 + 32 + 48, and 16-byte steps.
  for (int step : {16, 32, 48}) {
    AesDecryptor d;
    d.PrepareKey(kCbcKey, kCbcIv);
    Bytes data(kCbcCipher, kCbcCipher + 112);
    for (int at = 0; at < 112; at += step) d.DecryptBlocks(data.data() + at, std::min(step, 112 - at));
    EXPECT_EQ(data, plain) << step;
  }
  // A length of 40 decrypts 32 bytes and leaves the last 8 alone.
  {
    AesDecryptor d;
    d.PrepareKey(kCbcKey, kCbcIv);
    Bytes data(kCbcCipher, kCbcCipher + 40);
    EXPECT_EQ(d.DecryptBlocks(data.data(), 40), 32);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32, plain.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 32, data.end(), kCbcCipher + 32));
    EXPECT_EQ(d.DecryptBlocks(nullptr, 16), 0);
    EXPECT_EQ(d.DecryptBlocks(data.data(), 0), 0);
    EXPECT_EQ(d.DecryptBlocks(data.data(), -16), 0);
  }
}

TEST(Aes, TablesAreFilledOnFirstUse) {
  AesDecryptor d;
  const uint8_t* s = AesSbox();
  EXPECT_EQ(s[0], 0x63);
  EXPECT_EQ(s[0x53], 0xED);
  EXPECT_EQ(s[0xFF], 0x16);
}

}  // namespace
