// Timing of key derivation and AES-128-CBC decryption in the stub's own
// build (i686, -Os): built as crypt-time.exe beside the Windows tests and
// run under Wine. Prints the best of several runs, in thread CPU time, so
// that other load on the machine counts as little as possible.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "crypt/aes_decryptor.h"

namespace {

// Thread CPU time in milliseconds.
double CpuMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  ULARGE_INTEGER u;
  u.LowPart = user.dwLowDateTime;
  u.HighPart = user.dwHighDateTime;
  return double(u.QuadPart) / 1e4;
}

}  // namespace

int main() {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[16], iv[16];
  double best = 1e9;
  for (int i = 0; i < 7; i++) {
    double start = CpuMs();
    for (int r = 0; r < 4; r++) DeriveKey("passw0rd", salt, false, key, iv);
    best = std::min(best, (CpuMs() - start) / 4);
  }
  printf("key derivation, 8 characters and a salt: %.1f ms\n", best);

  std::vector<uint8_t> buffer(1 << 20, 0xA5);
  AesDecryptor aes;
  aes.PrepareKey(key, iv);
  double bestMb = 0;
  for (int i = 0; i < 7; i++) {
    double start = CpuMs();
    for (int r = 0; r < 64; r++) aes.DecryptBlocks(buffer.data(), int32_t(buffer.size()));
    double s = (CpuMs() - start) / 1000;
    bestMb = std::max(bestMb, 64.0 * buffer.size() / 1e6 / s);
  }
  printf("AES-128-CBC decryption: %.1f MB/s\n", bestMb);
  return 0;
}
