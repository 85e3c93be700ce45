#pragma once
// The archive being written: a temporary file next to the target that
// replaces the target only when everything went well, so that a failed run
// never leaves a half-written archive or destroys an older one.
#include <cstdint>
#include <string>

#include "block_format.h"

namespace vekpack {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `target`; false with `error` set.
  bool Create(const std::string& target, std::string* error);
  void Write(const void* data, size_t size);   // throws WriteFailure
  void Write(const Bytes& b) { Write(b.data(), b.size()); }
  void WriteAt(uint64_t pos, const Bytes& b);   // throws WriteFailure
  void Truncate(uint64_t size);                 // throws WriteFailure
  uint64_t Position() const { return pos_; }
  // Reads back what was written (the volume splitter); throws WriteFailure.
  void ReadAt(uint64_t pos, void* data, size_t size) const;
  // Gives the file its final mode and name.
  bool Commit(bool executable, std::string* error) { return Finish(executable, error) && Publish(error); }
  // The two steps of Commit, so that a set of files (volumes) is completed
  // before any of them replaces an older file.
  bool Finish(bool executable, std::string* error);
  bool Publish(std::string* error);

  struct WriteFailure {
    std::string message;
  };

 private:
  int fd_ = -1;
  std::string target_;
  std::string tempName_;
  uint64_t pos_ = 0;
};

}  // namespace vekpack
