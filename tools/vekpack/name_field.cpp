/*
 * Converts entry names between UTF-8, UTF-16 and one-byte CP437, and builds the stored name field.
 * In the encoded layout the field holds the CP437 name, a zero byte, then a part from
 * EncodeUnicodePart: one high byte followed by 2-bit commands, packed four to a flag byte by
 * CommandStream. Each command rebuilds one UTF-16 unit or a run of units from the narrow bytes.
 * BuildNameField picks the layout, falls back from encoded to UTF-8 under Auto, and applies the
 * unit and byte limits.
 */
#include "name_field.h"

#include <array>

namespace vekpack {

namespace {

// Units of the CP437 bytes 0x80..0xFF.
constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Searches the table linearly. Units below 0x80 map to themselves, so a zero unit becomes a zero
// byte, and any unit missing from the table becomes '_'.
uint8_t UnitToOem(char16_t u) {
  if (u < 0x80) return uint8_t(u);
  for (int i = 0; i < 128; i++)
    if (kOemHigh[i] == u) return uint8_t(0x80 + i);
  return '_';
}

// Longest run from j on, limited to what one run command can hold, where
// every unit equals highByte * 256 + ((narrow byte + k) & 0xFF).
constexpr size_t kMaxRun = 0x7F + 2;

// Returns 0 when j is already at the end. For example, narrow bytes 0x61 0x62 with units 0x0471
// 0x0472, high 0x04 and k 0x10 give a run of 2.
size_t RunLength(const std::string& narrow, const std::u16string& wide, size_t j,
                 uint8_t high, uint8_t k) {
  size_t t = j;
  size_t limit = std::min(narrow.size(), wide.size());
  // Capped at kMaxRun (129) so that length minus 2 fits in the 7 bits beside the 0x80 flag of
  // command 3.
  while (t < limit && t - j < kMaxRun) {
    uint8_t n = uint8_t(narrow[t]);
    char16_t want = char16_t(high << 8 | uint8_t(n + k));
    if (wide[t] != want) break;
    t++;
  }
  return t - j;
}

// Collects 2-bit commands into flag bytes, with their operands after each
// flag byte in command order.
class CommandStream {
 public:
  explicit CommandStream(Bytes* out) : out_(out) {}
  // used_ starts at 4, so the first Add opens a flag byte. Commands fill that byte from the top
  // bits down; the third one lands in bits 3..2.
  void Add(int command, std::initializer_list<uint8_t> operands) {
    if (used_ == 4) {
      flagPos_ = out_->size();
      out_->push_back(0);
      used_ = 0;
    }
    (*out_)[flagPos_] |= uint8_t(command << (6 - 2 * used_));
    used_++;
    out_->insert(out_->end(), operands.begin(), operands.end());
  }

 private:
  Bytes* out_;
  size_t flagPos_ = 0;
  int used_ = 4;
};

}  // namespace

// The lead byte gives the count of continuation bytes and its payload bits, and each continuation
// adds 6 bits; for example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. out is cleared first and
// keeps partial output on failure.
bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
  out->clear();
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = uint8_t(in[i]);
    uint32_t cp;
    int extra;
    if (b < 0x80) { cp = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; }
    else return false;
    // The last byte of the sequence, at i + extra, must exist, so a truncated sequence fails.
    if (i + extra >= in.size()) return false;
    for (int k = 1; k <= extra; k++) {
      uint8_t c = uint8_t(in[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // U+1F600 minus 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(char16_t(0xD800 + (cp >> 10)));
      out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));
    }
    i += extra + 1;
  }
  return true;
}

// Cannot fail: a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i++) {
    uint32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Utf16ToOem(const std::u16string& in) {
  std::string out;
  out.reserve(in.size());
  for (char16_t u : in) out += char(UnitToOem(u));
  return out;
}

char16_t OemByteToUnit(uint8_t b) { return b < 0x80 ? char16_t(b) : kOemHigh[b - 0x80]; }

Bytes EncodeUnicodePart(const std::string& narrow, const std::u16string& wide) {
  // The high byte of command 1 and of corrected runs: the commonest
  // non-zero high byte of the name.
  std::array<size_t, 256> highCount{};
  for (char16_t u : wide)
    if (u >= 0x100) highCount[u >> 8]++;
  uint8_t high = 0;
  // Ties keep the lower high byte. With no unit at or above 0x100, the high byte stays 0.
  for (int h = 1; h < 256; h++)
    if (highCount[h] > highCount[high]) high = uint8_t(h);

  Bytes out;
  out.push_back(high);
  CommandStream commands(&out);
  size_t j = 0;
  while (j < wide.size()) {
    char16_t u = wide[j];
    size_t plain = RunLength(narrow, wide, j, 0, 0);
    size_t corrected = 0;
    uint8_t k = 0;
    // A corrected run is tried only when the current unit carries the chosen high byte. k is the
    // offset, modulo 256, from its narrow byte to its low byte.
    if (j < narrow.size() && (u >> 8) == high) {
      k = uint8_t((u & 0xFF) - uint8_t(narrow[j]));
      corrected = RunLength(narrow, wide, j, high, k);
    }
    // Runs shorter than 2 get no run command. When both kinds of run are possible, the plain run
    // wins on equal length.
    if (plain >= 2 && plain >= corrected) {
      commands.Add(3, {uint8_t(plain - 2)});
      j += plain;
    } else if (corrected >= 2) {
      commands.Add(3, {uint8_t(0x80 | (corrected - 2)), k});
      j += corrected;
    } else {
      // Single units use command 0 below 0x100, command 1 with the chosen high byte (low byte only
      // as operand), and command 2 with both bytes otherwise.
      if (u < 0x100) commands.Add(0, {uint8_t(u)});
      else if ((u >> 8) == high) commands.Add(1, {uint8_t(u)});
      else commands.Add(2, {uint8_t(u), uint8_t(u >> 8)});
      j++;
    }
  }
  return out;
}

// Empty names and names over kMaxNameUnits fail in every layout. The plain layout needs no byte
// check, since 1023 narrow bytes stay under kMaxNameFieldBytes.
bool BuildNameField(const std::u16string& name, NameLayout layout, NameField* out,
                    std::string* error) {
  out->bytes.clear();
  out->unicode = false;
  if (name.empty()) {
    *error = "empty name";
    return false;
  }
  if (name.size() > kMaxNameUnits) {
    *error = "name longer than 1023 characters";
    return false;
  }
  bool ascii = true;
  for (char16_t u : name) ascii = ascii && u < 0x80 && u != 0;
  bool automatic = layout == NameLayout::Auto;
  if (automatic) layout = ascii ? NameLayout::Plain : NameLayout::Encoded;

  std::string narrow = Utf16ToOem(name);
  if (layout == NameLayout::Encoded) {
    Bytes part = EncodeUnicodePart(narrow, name);
    if (narrow.size() + 1 + part.size() <= kMaxNameFieldBytes) {
      out->bytes.assign(narrow.begin(), narrow.end());
      out->bytes.push_back(0);
      out->bytes.insert(out->bytes.end(), part.begin(), part.end());
      out->unicode = true;
      return true;
    }
    if (!automatic) {
      *error = "name too long for the encoded name field";
      return false;
    }
    layout = NameLayout::Utf8;  // UTF-8 may still fit
  }
  if (layout == NameLayout::Utf8) {
    std::string utf8 = Utf16ToUtf8(name);
    if (utf8.size() > kMaxNameFieldBytes) {
      *error = "name too long for the name field";
      return false;
    }
    out->bytes.assign(utf8.begin(), utf8.end());
    out->unicode = true;
    return true;
  }
  out->bytes.assign(narrow.begin(), narrow.end());
  return true;
}

}  // namespace vekpack
