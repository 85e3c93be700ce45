#pragma once
// Decoder of methods 29 and 36: LZ blocks with prefix codes (and, later,
// PPM blocks and filters) into a 4 MiB window, flushed to the DataPipe.
// One object serves a whole run; its state carries over between the
// entries of a solid archive.
#include "platform/types.h"

class DataPipe;

class LzDecoder {
 public:
  explicit LzDecoder(DataPipe* pipe);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  void SetDestSize(uint64_t size);
  void Decode(int methodVersion, bool solid);

  // (private state is the decoder's own)
};
