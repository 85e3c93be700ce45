// Key derivation and AES-128-CBC decryption. The peer is OpenSSL's
// `openssl speed` in the same run (bench/crypt_speed.sh runs both).
#include <benchmark/benchmark.h>

#include <vector>

#include "crypt/aes_decryptor.h"

namespace {

void KeyDerivation8CharsWithSalt(benchmark::State& state) {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[16], iv[16];
  for (auto _ : state) {
    DeriveKey("passw0rd", salt, false, key, iv);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(KeyDerivation8CharsWithSalt)->Unit(benchmark::kMillisecond);

void AesCbcDecrypt(benchmark::State& state) {
  std::vector<uint8_t> buffer(size_t(state.range(0)), 0xA5);
  AesDecryptor aes;
  const uint8_t key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  aes.PrepareKey(key, iv);
  for (auto _ : state) {
    aes.DecryptBlocks(buffer.data(), int32_t(buffer.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// 16 KiB, like openssl speed's largest default block; 1 MiB for a stream.
BENCHMARK(AesCbcDecrypt)->Arg(16384)->Arg(1 << 20);

}  // namespace
