#include "archive/block_decryptor.h"

namespace {
BlockDecryptorMaker decryptorMaker = nullptr;
}

void SetBlockDecryptorMaker(BlockDecryptorMaker maker) { decryptorMaker = maker; }

bool HaveBlockDecryptor() { return decryptorMaker != nullptr; }

BlockDecryptor* MakeBlockDecryptor() { return decryptorMaker ? decryptorMaker() : nullptr; }
