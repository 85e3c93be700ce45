/*
 * Turns a header's name field into its narrow and UTF-16 names. DecodeName tells a field that is
 * entirely UTF-8 from one holding a narrow name, a zero byte and a compact encoding, which
 * DecodeEncodedName expands partly by reusing the narrow bytes. NormaliseSeparators then rewrites
 * slashes in both names. ExtractionNames later gives the sanitised names used for output,
 * preferring the wide name's ANSI form.
 */
#include "archive/names.h"

#include <algorithm>
#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"

void DecodeEncodedName(const char* field, const char* encoded, int32_t encodedLength, wchar16* wideOut,
                       int32_t capacity) {
  if (capacity <= 0) return;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(field);
  const uint8_t* enc = reinterpret_cast<const uint8_t*>(encoded);
  // fieldLength marks the end of the whole field; a run may copy narrow bytes only below this
  // index.
  const int32_t fieldLength = encodedLength > 0 ? static_cast<int32_t>(enc - base) + encodedLength : 0;
  int32_t j = 0;
  if (encodedLength > 0) {
    // The first byte is the high byte for commands 1 and 3. Each following flag byte then holds
    // four 2-bit commands, read from its top bits.
    const uint32_t highByte = enc[0];
    int32_t i = 1;
    uint8_t flagByte = 0;
    int flagBits = 0;
    while (i < encodedLength && j < capacity) {
      if (flagBits == 0) {
        flagByte = enc[i++];
        flagBits = 8;
      }
      bool truncated = false;
      switch (flagByte >> 6) {
        case 0:
          if (i >= encodedLength) { truncated = true; break; }
          wideOut[j++] = enc[i++];
          break;
        case 1:
          if (i >= encodedLength) { truncated = true; break; }
          // Example: high byte 0x04 and data byte 0x10 give unit 0x0410.
          wideOut[j++] = static_cast<wchar16>(highByte * 256 + enc[i++]);
          break;
        case 2:
          if (i + 1 >= encodedLength) { truncated = true; break; }
          wideOut[j++] = static_cast<wchar16>(enc[i] | (enc[i + 1] << 8));
          i += 2;
          break;
        default: {
          if (i >= encodedLength) { truncated = true; break; }
          // Bit 7 of the count says a correction byte follows. Count 0x81 with correction 0x20
          // copies three units, each 0x04 * 256 + ((base[j] + 0x20) & 0xFF) when the high byte is
          // 0x04.
          uint32_t count = enc[i++];
          bool corrected = (count & 0x80) != 0;
          uint32_t correction = 0;
          if (corrected) {
            if (i >= encodedLength) { truncated = true; break; }
            correction = enc[i++];
            count &= 0x7F;
          }
          // A run repeats the narrow name's bytes at the same positions,
          // optionally shifted in the low byte.
          for (count += 2; count > 0 && j < capacity; count--, j++) {
            if (j >= fieldLength) { truncated = true; break; }
            wideOut[j] = corrected ? static_cast<wchar16>(highByte * 256 + ((base[j] + correction) & 0xFF))
                                   : static_cast<wchar16>(base[j]);
          }
          break;
        }
      }
      if (truncated) break;
      flagByte = static_cast<uint8_t>(flagByte << 2);
      flagBits -= 2;
    }
  }
  // A name that fills the buffer loses its last unit to the terminator.
  wideOut[std::min(j, capacity - 1)] = 0;
}

void DecodeName(FileEntry& entry, const char* field) {
  entry.wideName[0] = 0;
  if ((entry.blockFlags & kFileUnicodeName) == 0) return;
  const int32_t taken = std::min<int32_t>(entry.nameLength, 4095);
  const int32_t len = static_cast<int32_t>(strnlen(field, static_cast<size_t>(taken)));
  // A zero byte within the taken bytes gives len below nameLength. A field of more than 4095 bytes
  // never matches, and with no zero byte it gets encodedLength -1 and so no wide name.
  if (len == entry.nameLength) {
    // No zero byte: the whole field is UTF-8.
    Utf8ToWide(field, entry.wideName, kNameSize);
    char narrow[kNameSize];
    // The narrow name is replaced only when the conversion succeeds; either way it is then turned
    // into OEM.
    if (WideToNarrow(entry.wideName, narrow, kNameSize)) StrCopyBounded(entry.name, narrow, kNameSize);
    AnsiToOem(entry.name, entry.name);
  } else {
    // Only the bytes actually taken into the work buffer are decoded.
    int32_t encodedLength = taken - len - 1;
    DecodeEncodedName(field, field + len + 1, encodedLength, entry.wideName, kNameSize);
  }
  // Clearing the flag makes later code, such as ExtractionNames, rely on the narrow name alone.
  if (entry.wideName[0] == 0) entry.blockFlags &= static_cast<uint16_t>(~kFileUnicodeName);
}

void NormaliseSeparators(FileEntry& entry) {
  // NextChar steps over double-byte characters, so a trail byte that equals '/' is left alone.
  for (char* p = entry.name; *p != 0; p = const_cast<char*>(NextChar(p))) {
    if (*p == '/') *p = '\\';
  }
  for (wchar16* w = entry.wideName; *w != 0; w++) {
    if (*w == u'/') *w = u'\\';
  }
}

void ExtractionNames(FileEntry& entry, char* narrowName, wchar16* wideName) {
  // entry.name stays in ANSI after this call, so calling it twice converts the name twice.
  OemToAnsi(entry.name, entry.name);
  char work[kNameSize];
  StrCopyBounded(work, entry.name, kNameSize);
  wideName[0] = 0;
  if (entry.blockFlags & kFileUnicodeName) {
    SanitizedNameW(entry.wideName, wideName);
    // The wide name's ANSI form is the better narrow name when it is usable:
    // the stored narrow name may be a lossy OEM rendering.
    char converted[kNameSize];
    // Falls back to the stored narrow name when the conversion fails or IsValidName rejects the
    // result.
    if (WideToNarrow(wideName, converted, kNameSize) && IsValidName(converted)) {
      StrCopyBounded(work, converted, kNameSize);
    }
  }
  SanitizedName(work, narrowName);
}
