// The packer's side of encryption: its own AES encryptor against FIPS-197
// and the openssl command, cross-checked with the extractor's decryptor,
// the password options, and what an encrypted archive lets show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "vekpack/aes_encryptor.h"
#include "vekpack/pack_archive.h"
#include "vekpack/pack_options.h"

namespace {

#include "../crypt/data/crypt_vectors.inc"

using namespace vekpack;
namespace fs = std::filesystem;

// With a zero IV the first CBC block is plain AES of that block, so a single block can be checked
// against a known result.
TEST(AesEncryptor, MatchesFips197AndOpenssl) {
  const uint8_t key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8_t zero[16] = {};
  uint8_t block[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  AesEncryptor(key, zero).EncryptBlocks(block, 16);
  EXPECT_EQ(memcmp(block, expected, 16), 0);

  // CBC over seven blocks, in one call and in pieces that continue the chain.
  for (size_t step : {size_t(112), size_t(16), size_t(48)}) {
    std::vector<uint8_t> data(kCbcPlain, kCbcPlain + 112);
    AesEncryptor aes(kCbcKey, kCbcIv);
    for (size_t at = 0; at < data.size(); at += step) aes.EncryptBlocks(data.data() + at, std::min(step, data.size() - at));
    EXPECT_EQ(data, std::vector<uint8_t>(kCbcCipher, kCbcCipher + 112)) << step;
  }
}

TEST(AesEncryptor, DecryptorUndoesItForManyKeys) {
  // The two implementations cross-checked on keys, vectors and lengths
  // that no fixed vector covers.
  uint32_t seed = 12345;
  // A fixed seed with this linear congruential step makes the keys, IVs and data the same on every
  // run, taking bits 16 to 23 of each state as the byte.
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (int round = 0; round < 50; round++) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = next();
    for (auto& b : iv) b = next();
    // The plaintext length cycles through 16 to 144 bytes, one to nine blocks, over the rounds.
    std::vector<uint8_t> plain(16 * (1 + round % 9));
    for (auto& b : plain) b = next();
    std::vector<uint8_t> data = plain;
    AesEncryptor(key, iv).EncryptBlocks(data.data(), data.size());
    EXPECT_NE(data, plain);
    AesDecryptor d;
    d.PrepareKey(key, iv);
    // The decryptor must report the whole length as decrypted and restore the original bytes
    // exactly.
    EXPECT_EQ(d.DecryptBlocks(data.data(), int32_t(data.size())), int32_t(data.size()));
    EXPECT_EQ(data, plain) << round;
  }
}

TEST(AesEncryptor, PasswordEncryptionPadsAndMatchesTheExtractorsKeys) {
  const std::string longPassword = "Correct-Horse-Battery-Staple-0123456789!";
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  // Both settings of the flag are passed alike to the encryptor and to the decryptor's key
  // derivation, so the two must derive the same key for each setting.
  for (bool preserve : {false, true}) {
    std::vector<uint8_t> data = {'s', 'e', 'c', 'r', 'e', 't'};
    EncryptWithPassword(longPassword, salt, preserve, &data);
    // Six bytes of plaintext are padded up to one 16-byte block, and the decrypted block shows
    // that padding as zero bytes.
    ASSERT_EQ(data.size(), 16u);
    AesDecryptor d;
    d.SetKeyFromPassword(longPassword.c_str(), salt, preserve, false);
    d.DecryptBlocks(data.data(), 16);
    EXPECT_EQ(memcmp(data.data(), "secret\0\0\0\0\0\0\0\0\0\0", 16), 0) << preserve;
  }
  WipeKeyCache();
}

TEST(AesEncryptor, RandomSaltsDiffer) {
  uint8_t a[8] = {}, b[8] = {};
  // Two 8-byte draws matching would have a chance of one in 2^64.
  ASSERT_TRUE(RandomBytes(a, 8));
  ASSERT_TRUE(RandomBytes(b, 8));
  EXPECT_NE(memcmp(a, b, 8), 0);
}

TEST(PasswordOptions, SourcesAndLimits) {
  PackOptions o;
  std::string error;
  ASSERT_EQ(ParseCommandLine({"-m3", "-p", "pw1", "a.vek", "x"}, &o, &error), ParseResult::Ok);
  EXPECT_EQ(o.password, "pw1");
  EXPECT_FALSE(o.encryptHeaders);
  // `secretArgs` holds the index in the argument list of the value that carries the password: 2
  // for "-p pw1" after "-m3", and 1 for "-hp pw2".
  EXPECT_EQ(o.secretArgs, std::vector<size_t>{2});

  o = PackOptions();
  ASSERT_EQ(ParseCommandLine({"-hp", "pw2", "a.vek", "x"}, &o, &error), ParseResult::Ok);
  EXPECT_TRUE(o.encryptHeaders);
  EXPECT_EQ(o.secretArgs, std::vector<size_t>{1});

  setenv("VEK_TEST_PASSWORD", "from env", 1);
  o = PackOptions();
  // A password taken from the environment leaves no argument to mark as secret.
  ASSERT_EQ(ParseCommandLine({"--password-env", "VEK_TEST_PASSWORD", "--encrypt-headers", "a.vek"}, &o, &error),
            ParseResult::Ok);
  EXPECT_EQ(o.password, "from env");
  EXPECT_TRUE(o.encryptHeaders);
  EXPECT_TRUE(o.secretArgs.empty());
  unsetenv("VEK_TEST_PASSWORD");

  std::string file = "/tmp/vek-pwfile-" + std::to_string(getpid());
  std::ofstream(file) << "first line\r\nsecond\n";
  o = PackOptions();
  // Only the first line of the file is taken, and the "\r\n" that ends it is dropped.
  ASSERT_EQ(ParseCommandLine({"--password-file", file, "a.vek"}, &o, &error), ParseResult::Ok);
  EXPECT_EQ(o.password, "first line");
  remove(file.c_str());

  // The cases that must fail are header encryption with no password, an unset variable, an
  // unreadable file, a 128-character password, and "-p" with no value.
  struct {
    std::vector<std::string> args;
  } bad[] = {
      {{"--encrypt-headers", "a.vek"}},
      {{"--password-env", "VEK_TEST_UNSET_VARIABLE", "a.vek"}},
      {{"--password-file", "/nonexistent/pw", "a.vek"}},
      {{"-p", std::string(128, 'x'), "a.vek"}},
      {{"-p"}},
  };
  for (auto& b : bad) {
    o = PackOptions();
    EXPECT_EQ(ParseCommandLine(b.args, &o, &error), ParseResult::Error) << b.args[0];
    // The error text must never echo the long password made of 'x'.
    EXPECT_EQ(error.find("xxxx"), std::string::npos) << "a password in a message";
  }
}

TEST(EncryptedArchive, HidesNamesCommentAndPassword) {
  char tmpl[] = "/tmp/vek-enc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  fs::create_directories(dir + "/in");
  std::ofstream(dir + "/in/secret-name.txt") << "secret-content secret-content secret-content";
  for (bool headers : {false, true}) {
    PackOptions o;
    std::string error;
    std::string archive = dir + "/a.vek";
    // The test is run once with "-p", which leaves names and the comment readable, and once with
    // "-hp", which hides them too.
    ASSERT_EQ(ParseCommandLine({headers ? "-hp" : "-p", "Pass-Word-1", "-m0", "--comment", "comment-text", archive,
                                dir + "/in/."},
                               &o, &error),
              ParseResult::Ok);
    std::ostringstream log;
    ASSERT_EQ(RunPack(o, log), 0) << log.str();
    std::ifstream in(archive, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    EXPECT_EQ(bytes.find("secret-content"), std::string::npos);
    EXPECT_EQ(bytes.find("Pass-Word-1"), std::string::npos);
    // The password is looked for in a two-byte-per-character form as well, and the length of 8
    // also takes in the literal's final zero byte.
    EXPECT_EQ(bytes.find("P\0a\0s\0s", 0, 8), std::string::npos);
    EXPECT_EQ(bytes.find("secret-name") == std::string::npos, headers);
    EXPECT_EQ(bytes.find("comment-text") == std::string::npos, headers);
    // The pack log must not show the password either.
    EXPECT_EQ(log.str().find("Pass-Word-1"), std::string::npos);
  }
  fs::remove_all(dir);
}

}  // namespace
