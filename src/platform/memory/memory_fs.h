#pragma once
// A file system in memory behind the platform's file calls (os.h): the
// backend of the core built as vek_core_memory, in which the whole engine
// runs without touching a disk (the fuzz targets, their tests). Names are
// matched without regard to ASCII case, as on Windows; '\' and '/' both
// separate; a read-only file can be neither opened for writing nor deleted.
//
// Everything stored is bounded: the bytes of all files (sparse ends not
// counted) plus a share per entry for its name and record. A write beyond
// the bound writes what fits and fails like a full disk, a new entry beyond
// the entry bound fails like a full folder; so runaway output is a write
// error, never an exhausted process.
#include "platform/types.h"

struct MemoryFsLimits {
  uint64_t bytes = 64u << 20;
  uint32_t entries = 1u << 16;
};

// Drops every entry and open handle; an empty root with these bounds that
// is also the current folder.
void MemoryFsReset(const MemoryFsLimits& limits);
// Creates (or replaces) a file with this content, making the folders above
// it. False when the name is not usable or the bounds are reached.
bool MemoryFsPut(const char* name, const void* data, size_t size);
// Makes an existing folder the one relative names start from.
bool MemoryFsSetCurrent(const char* folder);

// Every entry in the order of its full name ('/'-separated, from the root,
// as first created), for checks after a run.
struct MemoryFsEntry {
  const char* path;
  bool isDir;
  uint64_t size;
  uint32_t attributes;
};
void MemoryFsVisit(void (*visit)(void* context, const MemoryFsEntry& entry), void* context);
// Reads a whole file into out (at most size bytes); -1 when it is missing.
int64_t MemoryFsRead(const char* name, void* out, size_t size);

uint64_t MemoryFsBytesUsed();
int MemoryFsOpenHandles();
// Whether any name since the reset climbed above the root ("..").
bool MemoryFsNameEscaped();
