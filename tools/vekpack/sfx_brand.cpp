/*
 * Rebrands the self-extractor stub. It reads the stub's PE resources into a flat list and replaces
 * the icon group and its images, the start picture and the version resource when they are given.
 * It always replaces the manifest, then writes the list back. The .ico and .bmp inputs are checked
 * byte by byte, with errors that say what was found instead. A replacement takes the language of a
 * resource it removes, or kDefaultLanguage when none exists. After writing, BrandStub rejects
 * output that contains the archive or message-catalogue marker, and notes when the new picture's
 * size differs from the old one.
 */
#include "sfx_brand.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "name_field.h"
#include "pack_archive.h"
#include "pe_image.h"

namespace vekpack {

namespace {

constexpr uint16_t kDefaultLanguage = 0x0409;  // the stub's own resources
// These are values of a bitmap info header's compression field.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5;
// Larger pictures are surely a mistake; they also push the archive out of
// the self-extractor's reach.
constexpr int32_t kMaxPictureSide = 4096;

// These are little-endian reads with no bounds check, so callers must have checked the length
// first.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// These are little-endian appends, low byte first.
void Add16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Add32(Bytes& b, uint32_t v) {
  Add16(b, uint16_t(v));
  Add16(b, uint16_t(v >> 16));
}
void Pad4(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// It always returns false, so callers can write return Fail(...).
bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

// An input shorter than the 8-byte signature never matches.
bool IsPng(const uint8_t* p, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::equal(kSignature, kSignature + 8, p);
}

// What kind of file it is, for an error about a wrong one.
std::string Guess(const Bytes& b) {
  if (IsPng(b.data(), b.size())) return " (it is a PNG image)";
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return " (it is a JPEG image)";
  if (b.size() >= 4 && (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')) return " (it is a GIF image)";
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return " (it is a BMP image)";
  // This tests for an icon directory header: reserved word 0, then type 1.
  if (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0) return " (it is an icon)";
  return "";
}

// One node of a version resource: length, value length, type, key, value
// and children, each part aligned to four bytes.
Bytes VersionNode(const std::u16string& key, const Bytes& value, uint16_t valueLength, bool text,
                  const std::vector<Bytes>& children) {
  Bytes n;
  // The length is a placeholder here; it is patched once the children are appended.
  Add16(n, 0);
  Add16(n, valueLength);
  Add16(n, text ? 1 : 0);
  // The key is written as UTF-16 with a terminating zero and then padded; key "A" gives 6 + 2 + 2
  // = 10 bytes, padded to 12.
  for (char16_t c : key) Add16(n, c);
  Add16(n, 0);
  Pad4(n);
  n.insert(n.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Pad4(n);
    n.insert(n.end(), child.begin(), child.end());
  }
  // The length covers the whole node, children included, but not padding after the last child.
  // Only 16 bits are stored.
  n[0] = uint8_t(n.size());
  n[1] = uint8_t(n.size() >> 8);
  return n;
}

// Splits on dots into at most four parts, and parts not given stay 0, so "2.10" gives 2, 10, 0, 0.
// An empty part, as in "", "1..2" or "1.", fails.
bool ParseVersionNumber(const std::string& text, uint16_t parts[4]) {
  size_t count = 0, pos = 0;
  std::fill(parts, parts + 4, 0);
  while (true) {
    size_t end = text.find('.', pos);
    std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // The digits-only and five-character checks run before stoul, so it never sees signs, spaces
    // or values that would make it throw.
    if (count == 4 || part.empty() || part.size() > 5 ||
        part.find_first_not_of("0123456789") != std::string::npos || std::stoul(part) > 0xFFFF)
      return false;
    parts[count++] = uint16_t(std::stoul(part));
    if (end == std::string::npos) return true;
    pos = end + 1;
  }
}

// Removes every language of (type, name); answers the language the
// replacement should carry.
uint16_t Remove(std::vector<Resource>* all, uint16_t type, uint16_t name) {
  // The language is taken from the first match the predicate sees. String-named resources never
  // match, because Id() has empty text.
  uint16_t language = kDefaultLanguage;
  bool found = false;
  auto match = [&](const Resource& r) {
    bool m = r.type == ResourceKey::Id(type) && r.name == ResourceKey::Id(name);
    if (m && !found) {
      language = r.language;
      found = true;
    }
    return m;
  };
  all->erase(std::remove_if(all->begin(), all->end(), match), all->end());
  return language;
}

void Replace(std::vector<Resource>* all, uint16_t type, uint16_t name, Bytes data) {
  uint16_t language = Remove(all, type, name);
  all->push_back(Resource{ResourceKey::Id(type), ResourceKey::Id(name), language, 0, std::move(data)});
}

// A group directory has a 6-byte header with the count at offset 4, then 14-byte entries with the
// image id at offset 12. Entries that run past the data are ignored.
std::set<uint16_t> GroupIconIds(const Bytes& group) {
  std::set<uint16_t> ids;
  if (group.size() < 6) return ids;
  size_t count = Get16(group.data() + 4);
  // The bound on the data stops the loop even when the stated count is too large.
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); i++)
    ids.insert(Get16(group.data() + 6 + 14 * i + 12));
  return ids;
}

void ReplaceIcon(std::vector<Resource>* all, const std::vector<IconImage>& images) {
  // The images of the old group go, unless another group still uses them.
  std::set<uint16_t> oldIds, keptIds;
  for (const Resource& r : *all) {
    if (r.type != ResourceKey::Id(kResGroupIcon)) continue;
    std::set<uint16_t> ids = GroupIconIds(r.data);
    (r.name == ResourceKey::Id(kStubIconGroup) ? oldIds : keptIds).insert(ids.begin(), ids.end());
  }
  uint16_t language = Remove(all, kResGroupIcon, kStubIconGroup);
  all->erase(std::remove_if(all->begin(), all->end(),
                            [&](const Resource& r) {
                              return r.type == ResourceKey::Id(kResIcon) && r.name.text.empty() &&
                                     oldIds.count(r.name.id) && !keptIds.count(r.name.id);
                            }),
             all->end());
  // Numeric icon ids still present after the removal are taken. New images get the lowest free ids
  // from 1 up, so with {1, 2, 5} taken, three images get 3, 4 and 6.
  std::set<uint16_t> used;
  for (const Resource& r : *all)
    if (r.type == ResourceKey::Id(kResIcon) && r.name.text.empty()) used.insert(r.name.id);

  Bytes group;
  // The header is reserved 0, type 1 and the count. Each entry has width, height, colours, a
  // reserved byte, planes, bits, byte size and id, which is the 14-byte layout GroupIconIds reads.
  Add16(group, 0);
  Add16(group, 1);
  Add16(group, uint16_t(images.size()));
  uint16_t id = 1;
  for (const IconImage& image : images) {
    while (used.count(id)) id++;
    used.insert(id);
    group.push_back(image.width);
    group.push_back(image.height);
    group.push_back(image.colorCount);
    group.push_back(0);
    Add16(group, image.planes);
    Add16(group, image.bitCount);
    Add32(group, uint32_t(image.data.size()));
    Add16(group, id);
    all->push_back(Resource{ResourceKey::Id(kResIcon), ResourceKey::Id(id), language, 0, image.data});
  }
  // The new group keeps the language of the group it replaces.
  all->push_back(Resource{ResourceKey::Id(kResGroupIcon), ResourceKey::Id(kStubIconGroup), language, 0,
                          std::move(group)});
}

}  // namespace

bool ParseIcoFile(const Bytes& ico, std::vector<IconImage>* images, std::string* error) {
  images->clear();
  if (ico.size() < 6) return Fail(error, "truncated: shorter than an icon header" + Guess(ico));
  // The reserved word must be 0 and the type 1 or 2; type 2, a cursor, gets its own message.
  if (Get16(ico.data()) != 0 || Get16(ico.data() + 2) == 0 || Get16(ico.data() + 2) > 2)
    return Fail(error, "not an icon file" + Guess(ico));
  if (Get16(ico.data() + 2) == 2) return Fail(error, "a cursor file, not an icon");
  size_t count = Get16(ico.data() + 4);
  if (count == 0) return Fail(error, "the icon file contains no images");
  // The size is at least 6 here. Dividing rather than multiplying count by 16 cannot overflow.
  if ((ico.size() - 6) / 16 < count)
    return Fail(error, "truncated: the directory of " + std::to_string(count) + " images is incomplete");
  for (size_t i = 0; i < count; i++) {
    const uint8_t* e = ico.data() + 6 + 16 * i;
    uint32_t size = Get32(e + 8), offset = Get32(e + 12);
    std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
    // The offset is checked first, so ico.size() - offset cannot wrap and offset + size is never
    // formed.
    if (offset > ico.size() || ico.size() - offset < size)
      return Fail(error, "truncated: " + which + " needs " + std::to_string(size) + " bytes at offset " +
                             std::to_string(offset) + ", the file has " + std::to_string(ico.size()));
    const uint8_t* data = ico.data() + offset;
    IconImage image{e[0], e[1], e[2], Get16(e + 4), Get16(e + 6), Bytes(data, data + size)};
    bool png = IsPng(data, size);
    // A non-PNG image must start with a 40-byte info header, whose first field is its own size.
    if (!png && (size < 40 || Get32(data) != 40))
      return Fail(error, which + " is neither a PNG image nor a bitmap");
    // The loader picks an image by these fields: never leave them zero.
    if (image.planes == 0) image.planes = 1;
    // For a bitmap the bit count is read from its header at offset 14; a PNG is taken as 32 bits.
    if (image.bitCount == 0) image.bitCount = png ? 32 : Get16(data + 14);
    images->push_back(std::move(image));
  }
  return true;
}

// Drops the 14-byte file header, keeps the info header, masks and colour table, and appends the
// pixels from pixelsAt. Any gap between the table and the pixels is left out.
bool BitmapFromBmp(const Bytes& bmp, Bytes* dib, std::string* error) {
  if (bmp.size() < 2 || bmp[0] != 'B' || bmp[1] != 'M') return Fail(error, "not a BMP file" + Guess(bmp));
  if (bmp.size() < 14 + 40) return Fail(error, "truncated: shorter than the BMP headers");
  uint32_t pixelsAt = Get32(bmp.data() + 10);
  const uint8_t* h = bmp.data() + 14;
  uint32_t headerSize = Get32(h);
  if (headerSize == 12) return Fail(error, "an OS/2 bitmap; save it as a Windows BMP");
  // The header must be 40 to 124 bytes and fit after the file header.
  if (headerSize < 40 || headerSize > 124 || bmp.size() - 14 < headerSize)
    return Fail(error, "unknown or truncated BMP header");
  int32_t width = int32_t(Get32(h + 4)), height = int32_t(Get32(h + 8));
  uint16_t planes = Get16(h + 12), bits = Get16(h + 14);
  uint32_t compression = Get32(h + 16), imageSize = Get32(h + 20), colorsUsed = Get32(h + 32);
  // A negative height means rows stored top-down. INT32_MIN is excluded, because std::abs of it
  // overflows.
  if (width <= 0 || height == 0 || height == INT32_MIN || width > kMaxPictureSide ||
      std::abs(height) > kMaxPictureSide)
    return Fail(error, "a picture of " + std::to_string(width) + " by " + std::to_string(height) +
                           " pixels (1 to " + std::to_string(kMaxPictureSide) + " each way work)");
  if (planes != 1) return Fail(error, "a BMP with " + std::to_string(planes) + " planes");
  if (compression == kBiJpeg || compression == kBiPng)
    return Fail(error, "a BMP that wraps a JPEG or PNG image, which the start dialog cannot show");
  bool bitsOk = (compression == kBiRgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                (compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4) ||
                (compression == kBiBitfields && (bits == 16 || bits == 32));
  if (!bitsOk)
    return Fail(error, "unsupported BMP: " + std::to_string(bits) + " bits per pixel with compression " +
                           std::to_string(compression));
  // Colour masks follow a plain 40-byte header; later headers hold them.
  size_t masks = (compression == kBiBitfields && headerSize == 40) ? 12 : 0;
  // Up to 8 bits, a colour count of 0 means the full 2^bits table; above 8 bits a table exists
  // only if colorsUsed says so.
  if (bits <= 8 && colorsUsed > (1u << bits)) return Fail(error, "the colour table is too large");
  size_t colors = bits <= 8 ? (colorsUsed ? colorsUsed : (1u << bits)) : colorsUsed;
  if (colors > 256) return Fail(error, "the colour table is too large");
  // An 8-bit picture with a 40-byte header and colorsUsed 0 has its table end at 14 + 40 + 0 +
  // 1024 = 1078.
  size_t tableEnd = 14 + headerSize + masks + 4 * colors;
  // RLE pictures take their byte count from imageSize. Others round each row up to 4 bytes: 3
  // pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes per row.
  uint64_t pixels = compression == kBiRle8 || compression == kBiRle4
                        ? imageSize
                        : uint64_t((uint64_t(width) * bits + 31) / 32 * 4) * uint64_t(std::abs(height));
  // Only an RLE picture with imageSize 0 reaches zero, since width, height and bits are all
  // positive otherwise.
  if (pixels == 0) return Fail(error, "the compressed picture has no size");
  // pixelsAt is compared with the file size before it is subtracted, so the subtraction never
  // wraps.
  if (tableEnd > bmp.size() || pixelsAt < tableEnd || pixelsAt > bmp.size() || bmp.size() - pixelsAt < pixels)
    return Fail(error, "truncated: the picture needs " + std::to_string(pixels) + " bytes of pixels at offset " +
                           std::to_string(pixelsAt) + ", the file has " + std::to_string(bmp.size()));
  // A resource bitmap has its pixels right after the colour table.
  dib->assign(bmp.begin() + 14, bmp.begin() + std::ptrdiff_t(tableEnd));
  dib->insert(dib->end(), bmp.begin() + pixelsAt, bmp.begin() + std::ptrdiff_t(pixelsAt + pixels));
  // In a 124-byte header, offsets 56 and 112 hold the colour space type and the profile data
  // offset. This check runs after dib has already been filled.
  if (headerSize == 124 && Get32(h + 56) != 0 && Get32(h + 112) != 0)
    return Fail(error, "a BMP with an embedded colour profile; save it without one");
  return true;
}

// A 12-byte core header stores 16-bit sizes. For larger headers the sign of the height, which
// gives the row order, is dropped.
bool DibSize(const Bytes& dib, int32_t* width, int32_t* height) {
  if (dib.size() >= 12 && Get32(dib.data()) == 12) {
    *width = Get16(dib.data() + 4);
    *height = Get16(dib.data() + 6);
    return true;
  }
  if (dib.size() < 40 || Get32(dib.data()) < 40) return false;
  *width = int32_t(Get32(dib.data() + 4));
  *height = std::abs(int32_t(Get32(dib.data() + 8)));
  return true;
}

// Parses the version number, builds one string node per field, then nests them: a string table
// under StringFileInfo and a Translation entry under VarFileInfo, beside the fixed block.
bool BuildVersionResource(const VersionText& v, Bytes* out, std::string* error) {
  uint16_t n[4];
  if (!ParseVersionNumber(v.version, n))
    return Fail(error, "version \"" + v.version + "\" is not 1 to 4 numbers of 0..65535 joined by dots");
  if (v.product.empty()) return Fail(error, "the product name is empty");
  std::vector<std::pair<const char*, std::string>> strings;
  if (!v.company.empty()) strings.push_back({"CompanyName", v.company});
  // The description falls back to the product name.
  strings.push_back({"FileDescription", v.description.empty() ? v.product : v.description});
  strings.push_back({"FileVersion", v.version});
  strings.push_back({"ProductName", v.product});
  strings.push_back({"ProductVersion", v.version});

  std::vector<Bytes> table;
  for (const auto& [key, text] : strings) {
    std::u16string wide;
    if (!Utf8ToUtf16(text, &wide)) return Fail(error, std::string(key) + " is not valid UTF-8");
    if (wide.size() > 4096) return Fail(error, std::string(key) + " is too long");
    Bytes value;
    for (char16_t c : wide) Add16(value, c);
    Add16(value, 0);
    // The value length counts UTF-16 units, including the terminating zero.
    table.push_back(VersionNode(std::u16string(key, key + strlen(key)), value, uint16_t(wide.size() + 1),
                                true, {}));
  }
  Bytes fixed;
  Add32(fixed, 0xFEEF04BD);             // signature
  Add32(fixed, 0x00010000);             // structure version 1.0
  Add32(fixed, uint32_t(n[0]) << 16 | n[1]);  // file version
  Add32(fixed, uint32_t(n[2]) << 16 | n[3]);
  Add32(fixed, uint32_t(n[0]) << 16 | n[1]);  // product version
  Add32(fixed, uint32_t(n[2]) << 16 | n[3]);
  Add32(fixed, 0x3F);                   // flags mask
  Add32(fixed, 0);                      // flags
  Add32(fixed, 0x00040004);             // VOS_NT_WINDOWS32
  Add32(fixed, 1);                      // VFT_APP
  Add32(fixed, 0);                      // subtype
  Add32(fixed, 0);                      // date
  Add32(fixed, 0);
  Bytes translation;
  Add16(translation, kDefaultLanguage);
  Add16(translation, 1200);  // UTF-16
  // The table key is the language and code page in hex: kDefaultLanguage, then 1200 written as
  // 04B0, matching the translation pair.
  Bytes stringTable = VersionNode(u"040904B0", {}, 0, true, table);
  Bytes stringInfo = VersionNode(u"StringFileInfo", {}, 0, true, {stringTable});
  // For binary nodes the value length is in bytes; for text nodes it is in characters.
  Bytes var = VersionNode(u"Translation", translation, 4, false, {});
  Bytes varInfo = VersionNode(u"VarFileInfo", {}, 0, true, {var});
  *out = VersionNode(u"VS_VERSION_INFO", fixed, uint16_t(fixed.size()), false, {stringInfo, varInfo});
  // The outer node's 16-bit length can only describe up to 0xFFFF bytes.
  if (out->size() > 0xFFFF) return Fail(error, "the version strings are too long");
  return true;
}

// Only the requested execution level differs between the two results.
std::string BuildManifest(bool admin) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
             "  <assemblyIdentity type=\"win32\" name=\"Zolbex.VekSfx\" version=\"1.0.0.0\" "
             "processorArchitecture=\"x86\"/>\n"
             "  <description>Zolbex self-extracting archive</description>\n"
             "  <dependency>\n"
             "    <dependentAssembly>\n"
             "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
             "version=\"6.0.0.0\"\n"
             "                        processorArchitecture=\"x86\" "
             "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
             "    </dependentAssembly>\n"
             "  </dependency>\n"
             "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
             "    <security>\n"
             "      <requestedPrivileges>\n"
             "        <requestedExecutionLevel level=\"") +
         (admin ? "requireAdministrator" : "asInvoker") +
         "\" uiAccess=\"false\"/>\n"
         "      </requestedPrivileges>\n"
         "    </security>\n"
         "  </trustInfo>\n"
         "</assembly>\n";
}

// Each part is parsed completely before the list changes for it. A later part that fails leaves
// the earlier replacements already made in *resources.
bool ApplyBranding(const Branding& b, std::vector<Resource>* resources, std::string* error) {
  if (b.icon) {
    std::vector<IconImage> images;
    if (!ParseIcoFile(*b.icon, &images, error)) return false;
    ReplaceIcon(resources, images);
  }
  if (b.picture) {
    Bytes dib;
    if (!BitmapFromBmp(*b.picture, &dib, error)) return false;
    Replace(resources, kResBitmap, kStubPicture, std::move(dib));
  }
  if (b.version) {
    Bytes version;
    if (!BuildVersionResource(*b.version, &version, error)) return false;
    Replace(resources, kResVersion, 1, std::move(version));
  }
  // The execution level is always stated, so that the file's name alone
  // ("setup.exe") never decides about elevation.
  std::string manifest = BuildManifest(b.admin);
  Replace(resources, kResManifest, 1, Bytes(manifest.begin(), manifest.end()));
  return true;
}

bool BrandStub(const Bytes& stub, const Branding& b, Bytes* out, std::string* note,
               std::string* error) {
  std::vector<Resource> resources;
  if (!ReadPeResources(stub, &resources, error)) return false;
  Bytes oldPicture;
  // The old picture is copied before ApplyBranding replaces it, because the size note below
  // compares against it.
  for (const Resource& r : resources)
    if (r.type == ResourceKey::Id(kResBitmap) && r.name == ResourceKey::Id(kStubPicture)) oldPicture = r.data;
  if (!ApplyBranding(b, &resources, error)) return false;
  if (!ReplacePeResources(stub, resources, out, error)) return false;
  // The packager's images must not look like the archive or the message
  // catalogue to the self-extractor's scans of its own file.
  static const char kCatalogMarker[] = "***messages**";
  // The search covers the marker's 13 characters without its terminating zero.
  bool catalog = std::search(out->begin(), out->end(), kCatalogMarker, kCatalogMarker + 13) != out->end();
  // A non-negative result from FindMarker is taken to mean the archive marker was found.
  if (FindMarker(*out) >= 0 || catalog)
    return Fail(error, std::string("the icon or picture contains the ") +
                           (catalog ? "message catalogue" : "archive") + " marker, which the self-extractor would find");
  note->clear();
  int32_t w = 0, h = 0, ow = 0, oh = 0;
  // A note is written only when a picture was given, both sizes can be read and they differ.
  for (const Resource& r : resources) {
    if (b.picture && r.type == ResourceKey::Id(kResBitmap) && r.name == ResourceKey::Id(kStubPicture) &&
        DibSize(r.data, &w, &h) && DibSize(oldPicture, &ow, &oh) && (w != ow || h != oh))
      *note = "the picture is " + std::to_string(w) + " by " + std::to_string(h) +
              " pixels, the stub's own " + std::to_string(ow) + " by " + std::to_string(oh) +
              "; the start dialog shows it at its own size from the top left corner of the "
              "picture's place";
  }
  return true;
}

}  // namespace vekpack
