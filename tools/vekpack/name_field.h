#pragma once
// Entry names: UTF-8 <-> UTF-16, the narrow OEM (CP437) form, the encoded
// Unicode form that is stored relative to the narrow name, and the name field
// in each of the three layouts.
#include <string>

#include "block_format.h"

namespace vekpack {

enum class NameLayout { Auto, Plain, Utf8, Encoded };

// Longest names the extractors keep: 1023 bytes or units plus a terminator,
// and the first 4095 bytes of a name field.
constexpr size_t kMaxNameUnits = 1023;
constexpr size_t kMaxNameFieldBytes = 4095;

// Strict decoding: false for malformed UTF-8, overlong forms, surrogates
// and code points above U+10FFFF.
bool Utf8ToUtf16(const std::string& in, std::u16string* out);
std::string Utf16ToUtf8(const std::u16string& in);

// CP437, one byte per UTF-16 unit; units without a CP437 byte become '_'
// so that the narrow name still makes a usable file name.
std::string Utf16ToOem(const std::u16string& in);
// The reverse for one OEM byte.
char16_t OemByteToUnit(uint8_t b);

// The encoded Unicode part (the bytes after the narrow name and its zero).
Bytes EncodeUnicodePart(const std::string& narrow, const std::u16string& wide);

struct NameField {
  Bytes bytes;
  bool unicode = false;  // the header needs the Unicode name flag
};

// Builds the name field of `name` (path components separated by
// backslashes) in `layout`. Auto is plain for ASCII names and the encoded
// form otherwise, falling back to UTF-8 when the encoded form is too long.
// Returns false with `error` set when the name does not fit.
bool BuildNameField(const std::u16string& name, NameLayout layout, NameField* out,
                    std::string* error);

}  // namespace vekpack
