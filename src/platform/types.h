#pragma once
// Basic types shared by every subsystem.
#include <cstddef>
#include <cstdint>

// UTF-16 code unit. On Windows it has the layout of wchar_t and is passed to
// the W system calls by a cast; on POSIX wchar_t is 32-bit, so we keep our own.
using wchar16 = char16_t;

// Fixed buffer sizes used throughout.
constexpr int kNameSize = 1024;      // paths and names, bytes or UTF-16 units
constexpr int kScriptLineSize = 4096;
constexpr int kMessageSize = 256;
constexpr int kPasswordSize = 128;
