// Branding: the inputs vekpack accepts and refuses, what lands in the
// resources, and the command line's promise of no output on bad input.
#include "vekpack/sfx_brand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pe_test_image.h"
#include "vekpack/pack_archive.h"
#include "vekpack/pack_options.h"
#include "vekpack/pe_image.h"

using namespace vekpack;
using namespace vekpack_test;
namespace fs = std::filesystem;

namespace {

// Appends v little-endian, low byte first. Add32 writes the low half and then the high half, so
// Add32(b, 40) adds 40, 0, 0, 0.
void Add16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Add32(Bytes& b, uint32_t v) {
  Add16(b, uint16_t(v));
  Add16(b, uint16_t(v >> 16));
}

// The start of a PNG file: its eight-byte signature, then the length (13) and type of the IHDR
// chunk. That is enough for the parsers to tell a PNG apart, but it is not a decodable image.
const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// A DIB icon image of `side` pixels, 32 bits: header, colour and mask rows.
Bytes DibIcon(int side) {
  // The height field is twice the side because an icon's bitmap counts the colour rows and the
  // mask rows together.
  Bytes d;
  Add32(d, 40);
  Add32(d, uint32_t(side));
  Add32(d, uint32_t(2 * side));
  Add16(d, 1);
  Add16(d, 32);
  // Everything after the first 16 bytes, including the rest of the header, is filled with 0x5A.
  // For side 16 the image is 40 + 16*16*4 colour bytes + 16*4 mask bytes = 1128.
  d.resize(40 + size_t(side) * side * 4 + size_t(side) * 4, 0x5A);
  return d;
}

// An .ico of the given images; directory fields from `bitCount` (0 leaves
// them to the reader).
Bytes Ico(const std::vector<Bytes>& images, uint16_t bitCount) {
  Bytes f;
  // Icon directory: reserved 0, type 1 for an icon (the cursor case below changes it to 2), then
  // the image count.
  Add16(f, 0);
  Add16(f, 1);
  Add16(f, uint16_t(images.size()));
  // Images follow the 6-byte header and one 16-byte entry per image. With two images, the first
  // starts at 38 and the second at 38 plus the first one's size.
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const Bytes& image : images) {
    // Every entry says 16 by 16 with no palette, whatever the image holds; only planes and bit
    // count vary with bitCount.
    f.push_back(16);
    f.push_back(16);
    f.push_back(0);
    f.push_back(0);
    Add16(f, bitCount ? 1 : 0);
    Add16(f, bitCount);
    Add32(f, uint32_t(image.size()));
    Add32(f, offset);
    offset += uint32_t(image.size());
  }
  for (const Bytes& image : images) f.insert(f.end(), image.begin(), image.end());
  return f;
}

// A .bmp of `bits` per pixel; `gap` extra bytes between table and pixels.
Bytes Bmp(int width, int height, uint16_t bits, size_t gap = 0) {
  // Palette entries exist only up to 8 bits per pixel (256 entries for 8 bits). Rows are padded to
  // four bytes: 93 pixels at 24 bits take 279 bytes and are stored as 280.
  size_t colors = bits <= 8 ? (1u << bits) : 0;
  size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  // Pixel data starts after the 14-byte file header, the 40-byte info header, the colour table and
  // the gap: at 1078 for 8 bits with no gap.
  uint32_t pixelsAt = uint32_t(14 + 40 + 4 * colors + gap);
  Bytes f{'B', 'M'};
  Add32(f, uint32_t(pixelsAt + stride * size_t(height)));
  Add32(f, 0);
  Add32(f, pixelsAt);
  Add32(f, 40);
  Add32(f, uint32_t(width));
  Add32(f, uint32_t(height));
  Add16(f, 1);
  Add16(f, bits);
  Add32(f, 0);
  Add32(f, uint32_t(stride * size_t(height)));
  Add32(f, 2835);
  Add32(f, 2835);
  Add32(f, 0);
  Add32(f, 0);
  for (size_t i = 0; i < colors; i++) Add32(f, uint32_t(i * 0x010101));
  // The gap bytes, 0xEE, lie between the colour table and the pixels and belong to neither.
  f.resize(f.size() + gap, 0xEE);
  for (size_t i = 0; i < stride * size_t(height); i++) f.push_back(uint8_t(i * 7));
  return f;
}

TEST(BrandInputs, IconFilesKeepEveryImage) {
  std::vector<IconImage> images;
  std::string error;
  Bytes dib = DibIcon(16);
  // With bit count 0 in the directory, the parser must take the values from the images themselves.
  ASSERT_TRUE(ParseIcoFile(Ico({dib, kPng}, 0), &images, &error)) << error;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].data, dib);
  EXPECT_EQ(images[1].data, kPng);
  // Zero fields are filled in, for the loader's choice of image.
  EXPECT_EQ(images[0].bitCount, 32);
  EXPECT_EQ(images[0].planes, 1);
  EXPECT_EQ(images[1].bitCount, 32);

  Bytes good = Ico({dib, kPng}, 32);
  // Dropping the last byte cuts into the PNG, which is the second image; hence the message names
  // image 2 of 2.
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes cursor = good;
  // Byte 2 is the low byte of the directory type, and 2 there marks a cursor file.
  cursor[2] = 2;
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"truncated image", truncated, "truncated: image 2 of 2"},
      {"truncated directory", Bytes(good.begin(), good.begin() + 20), "directory of 2 images"},
      {"no header", Bytes{0, 0, 1}, "truncated"},
      {"no images", Ico({}, 32), "no images"},
      {"a cursor", cursor, "cursor"},
      {"a PNG", kPng, "not an icon file (it is a PNG image)"},
      {"an image of junk", Ico({Bytes(50, 1)}, 32), "neither a PNG image nor a bitmap"},
  };
  // The same vector and error string are reused. Each case must fail and leave a message
  // containing its text; what is left in images after a failure is not checked.
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseIcoFile(c.file, &images, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(BrandInputs, PicturesBecomeResourceBitmaps) {
  std::string error;
  for (uint16_t bits : {8, 24, 32}) {
    Bytes bmp = Bmp(93, 302, bits), dib;
    // For 8, 24 and 32 bits, the bitmap resource is the file minus its 14-byte file header.
    ASSERT_TRUE(BitmapFromBmp(bmp, &dib, &error)) << bits << ": " << error;
    EXPECT_EQ(dib, Bytes(bmp.begin() + 14, bmp.end())) << bits;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(DibSize(dib, &w, &h));
    EXPECT_EQ(w, 93);
    EXPECT_EQ(h, 302);
  }
  // Pixels stored further away are moved next to the colour table.
  Bytes spaced = Bmp(10, 3, 8, 6), dib;
  // With a 6-byte gap the result still equals the gapless file's DIB, so the gap is dropped and
  // the info header is kept as is.
  ASSERT_TRUE(BitmapFromBmp(spaced, &dib, &error)) << error;
  Bytes plain = Bmp(10, 3, 8);
  EXPECT_EQ(dib, Bytes(plain.begin() + 14, plain.end()));

  Bytes jpeg = Bmp(4, 4, 24);
  // Offset 16 of the info header is the compression field; 4 there is the JPEG kind.
  Put32(jpeg, 14 + 16, 4);
  Bytes huge = Bmp(4, 4, 24);
  // Offset 4 is the width, so the file claims 100000 by 4 pixels while holding pixels for only 4
  // by 4.
  Put32(huge, 14 + 4, 100000);
  Bytes twoBit = Bmp(4, 4, 24);
  // Offset 14 is the bit count; 2 bits per pixel is refused.
  Put16(twoBit, 14 + 14, 2);
  Bytes os2 = Bmp(4, 4, 24);
  // A header size of 12 is the short OS/2 core header.
  Put32(os2, 14, 12);
  Bytes cut = Bmp(20, 20, 24);
  // One byte short of the last pixel row.
  cut.resize(cut.size() - 1);
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"a PNG named .bmp", kPng, "not a BMP file (it is a PNG image)"},
      {"an icon", Ico({kPng}, 32), "not a BMP file (it is an icon)"},
      {"truncated pixels", cut, "truncated"},
      {"only a file header", Bytes(cut.begin(), cut.begin() + 20), "truncated"},
      {"JPEG inside", jpeg, "JPEG or PNG"},
      {"huge", huge, "a picture of 100000 by 4"},
      {"two bits per pixel", twoBit, "unsupported BMP"},
      {"OS/2 header", os2, "OS/2"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(BitmapFromBmp(c.file, &dib, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(BrandInputs, VersionNumbers) {
  Bytes out;
  std::string error;
  // Accepted: one to four dot-separated decimal parts, each at most 65535.
  for (const char* good : {"1", "1.2", "1.2.3", "1.2.3.4", "65535.0.0.65535"})
    EXPECT_TRUE(BuildVersionResource({"P", good, "", ""}, &out, &error)) << good << ": " << error;
  // Refused, each with a message mentioning the version: empty, five parts, letters, an empty
  // part, a trailing dot, 65536, a sign, text after the number, and hex.
  for (const char* bad : {"", "1.2.3.4.5", "a", "1..2", "1.", "65536", "-1", "1.2 beta", "0x10"}) {
    EXPECT_FALSE(BuildVersionResource({"P", bad, "", ""}, &out, &error)) << bad;
    EXPECT_NE(error.find("version"), std::string::npos) << error;
  }
  // An empty first field is refused too. A lone 0xFF byte in the third field fails as invalid
  // UTF-8.
  EXPECT_FALSE(BuildVersionResource({"", "1", "", ""}, &out, &error));
  EXPECT_FALSE(BuildVersionResource({"P", "1", "\xff", ""}, &out, &error));
  EXPECT_NE(error.find("UTF-8"), std::string::npos);

  // The fixed part carries the number; the node's length is the whole.
  ASSERT_TRUE(BuildVersionResource({"Acme", "1.2.3.4", "", ""}, &out, &error));
  // The root node's first 16-bit word is its length and must equal the whole resource. The second
  // word is the 52-byte length of the fixed part.
  EXPECT_EQ(Get16(out, 0), out.size());
  EXPECT_EQ(Get16(out, 2), 52);
  // The 6-byte node header plus 16 UTF-16 characters (15 letters and the terminator) make 38
  // bytes, rounded up to 40.
  size_t fixed = 40;  // after "VS_VERSION_INFO", its terminator and padding
  // After the signature, +8 holds parts 1 and 2 and +12 holds parts 3 and 4, with the first of
  // each pair in the high 16 bits.
  EXPECT_EQ(Get32(out, fixed), 0xFEEF04BDu);
  EXPECT_EQ(Get32(out, fixed + 8), 0x00010002u);
  EXPECT_EQ(Get32(out, fixed + 12), 0x00030004u);
}

// A plain self-extractor and a branded one without --sfx-admin ask for the
// same rights: the generated manifest is the stub's own.
TEST(BrandInputs, ManifestWithoutAdminIsTheStubsOwn) {
  // The reference is the manifest source the stub is built with, compared byte for byte.
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/src/resources/vek-sfx.manifest", std::ios::binary);
  std::stringstream own;
  own << in.rdbuf();
  EXPECT_EQ(BuildManifest(false), own.str());
  std::string admin = BuildManifest(true);
  // The admin manifest must ask for requireAdministrator and must contain no asInvoker anywhere.
  EXPECT_NE(admin.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_EQ(admin.find("asInvoker"), std::string::npos);
}

TEST(Branding, ReplacesOnlyTheStubsEntries) {
  // Group 100 uses icons 1 and 2; group 200 shares icon 2.
  auto group = [](std::vector<uint16_t> ids) {
    // A group icon directory shaped like the .ico one, but with 14-byte entries that end in a
    // 16-bit icon resource id instead of a file offset; each entry claims 10 bytes.
    Bytes g;
    Add16(g, 0);
    Add16(g, 1);
    Add16(g, uint16_t(ids.size()));
    for (uint16_t id : ids) {
      g.insert(g.end(), {16, 16, 0, 0});
      Add16(g, 1);
      Add16(g, 32);
      Add32(g, 10);
      Add16(g, id);
    }
    return g;
  };
  std::vector<Resource> r = SampleResources();
  // All four entries use language 0x409. The icons hold 10 bytes of 1 and 10 bytes of 2, so the
  // test can check which ones survive.
  r.push_back({ResourceKey::Id(kResIcon), ResourceKey::Id(1), 0x409, 0, Bytes(10, 1)});
  r.push_back({ResourceKey::Id(kResIcon), ResourceKey::Id(2), 0x409, 0, Bytes(10, 2)});
  r.push_back({ResourceKey::Id(kResGroupIcon), ResourceKey::Id(100), 0x409, 0, group({1, 2})});
  r.push_back({ResourceKey::Id(kResGroupIcon), ResourceKey::Id(200), 0x409, 0, group({2})});
  // Three icon images, a 24-bit picture, version text and the admin flag are all applied in one
  // call.
  Branding b;
  b.icon = Ico({DibIcon(16), kPng, DibIcon(32)}, 32);
  b.picture = Bmp(5, 5, 24);
  b.version = VersionText{"Acme", "2.0", "", ""};
  b.admin = true;
  std::string error;
  ASSERT_TRUE(ApplyBranding(b, &r, &error)) << error;

  auto find = [&](uint16_t type, uint16_t name) -> const Resource* {
    for (const Resource& x : r)
      if (x.type == ResourceKey::Id(type) && x.name == ResourceKey::Id(name)) return &x;
    return nullptr;
  };
  // Group 100 is replaced. Its icon 1, used by no other group, is overwritten; icon 2 stays
  // because group 200 uses it; the two further images take ids 3 and 4.
  EXPECT_EQ(find(kResIcon, 1)->data, DibIcon(16));  // the freed id is reused
  EXPECT_EQ(find(kResIcon, 2)->data, Bytes(10, 2)); // still used by group 200
  EXPECT_EQ(find(kResIcon, 3)->data, kPng);
  EXPECT_EQ(find(kResIcon, 4)->data, DibIcon(32));
  const Resource* g = find(kResGroupIcon, 100);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->language, 0x409);
  // The count is at offset 4. Entries are 14 bytes each from offset 6, with the id at +12 and the
  // byte count at +8. The ids come out as 1, 3 and 4 in image order.
  EXPECT_EQ(Get16(g->data, 4), 3);
  EXPECT_EQ(Get16(g->data, 6 + 12), 1);
  EXPECT_EQ(Get16(g->data, 6 + 14 + 12), 3);
  EXPECT_EQ(Get16(g->data, 6 + 28 + 12), 4);
  EXPECT_EQ(Get32(g->data, 6 + 14 + 8), kPng.size());
  // The picture becomes bitmap 101 without its 14-byte file header.
  EXPECT_EQ(find(kResBitmap, 101)->data, Bytes(b.picture->begin() + 14, b.picture->end()));
  ASSERT_NE(find(kResVersion, 1), nullptr);
  std::string manifest(find(kResManifest, 1)->data.begin(), find(kResManifest, 1)->data.end());
  EXPECT_EQ(manifest, BuildManifest(true));
  EXPECT_EQ(find(kResManifest, 1)->language, 0x409);  // kept from the old one
  size_t manifests = 0;
  // Exactly one manifest remains after the replacement.
  for (const Resource& x : r) manifests += x.type == ResourceKey::Id(kResManifest);
  EXPECT_EQ(manifests, 1u);
}

class BrandCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temporary directory, which TearDown removes again.
    char tmpl[] = "/tmp/vekpack-brand-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Write("stub.exe", MakeTestImage(SampleResources(), true).bytes);
    Write("a.txt", Bytes{'h', 'i'});
    Write("good.ico", Ico({DibIcon(16), kPng}, 32));
    Write("good.bmp", Bmp(20, 30, 24));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  void Write(const std::string& name, const Bytes& b) {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  Bytes Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Builds "--sfx stub.exe <args> out.exe a.txt". A parse failure returns -1 with the parse error
  // as the log; otherwise it returns RunPack's result with its output as the log.
  int Pack(std::vector<std::string> args, std::string* log) {
    PackOptions o;
    std::string error;
    std::vector<std::string> all = {"--sfx", Path("stub.exe")};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(Path("out.exe"));
    all.push_back(Path("a.txt"));
    if (ParseCommandLine(all, &o, &error) != ParseResult::Ok) {
      *log = error;
      return -1;
    }
    std::ostringstream out;
    int rc = RunPack(o, out);
    *log = out.str();
    return rc;
  }
  std::string dir_;
};

TEST_F(BrandCommandLine, BrandsACopyOfTheStub) {
  Bytes stub = Read("stub.exe");
  std::string log;
  ASSERT_EQ(Pack({"--sfx-icon", Path("good.ico"), "--sfx-picture", Path("good.bmp"), "--sfx-version",
                  "Acme", "1.0", "--sfx-company", "Acme Ltd", "--sfx-admin"},
                 &log),
            0)
      << log;
  EXPECT_EQ(Read("stub.exe"), stub);  // the stub stays as it was
  Bytes out = Read("out.exe");
  ASSERT_GT(FindMarker(out), 0);
  // The stub part ends where the archive begins.
  Bytes branded(out.begin(), out.begin() + FindMarker(out));
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(ReadPeResources(branded, &resources, &error)) << error;
  // The group icon, version and bitmap resources must come to three in all.
  size_t kinds = 0;
  for (const Resource& r : resources)
    kinds += r.type == ResourceKey::Id(kResGroupIcon) || r.type == ResourceKey::Id(kResVersion) ||
             r.type == ResourceKey::Id(kResBitmap);
  EXPECT_EQ(kinds, 3u);
}

TEST_F(BrandCommandLine, BadInputsWriteNothing) {
  // Three bytes short, so the PNG, the second image, is cut off.
  Bytes ico = Ico({DibIcon(16), kPng}, 32);
  Write("cut.ico", Bytes(ico.begin(), ico.end() - 3));
  Write("empty.ico", Ico({}, 32));
  Write("png.bmp", kPng);
  TestImage wide = MakeTestImage(SampleResources(), false);
  // 0x20B at the start of the optional header is the PE32+ magic, which marks the stub as 64-bit.
  Put16(wide.bytes, wide.optional, 0x20B);
  Write("stub64.exe", wide.bytes);
  Write("text.exe", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'x', 'e'});
  // The marker hidden in a picture would be taken for the archive.
  Bytes marked = Bmp(8, 8, 24);
  const uint8_t marker[] = {'V', 'e', 'k', '!', 0x1A, 0x07, 0x00};
  // The marker is placed 20 bytes before the end, inside the pixel data.
  std::copy(marker, marker + 7, marked.end() - 20);
  Write("marked.bmp", marked);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--sfx-icon", Path("cut.ico")}, "cut.ico: truncated"},
      {{"--sfx-icon", Path("empty.ico")}, "empty.ico: the icon file contains no images"},
      {{"--sfx-icon", Path("missing.ico")}, "missing.ico: cannot open"},
      {{"--sfx-picture", Path("png.bmp")}, "png.bmp: not a BMP file (it is a PNG image)"},
      {{"--sfx-picture", Path("marked.bmp")}, "archive marker"},
      {{"--sfx-version", "Acme", "1.x"}, "--sfx-version: version \"1.x\""},
      {{"--sfx", Path("stub64.exe"), "--sfx-admin"}, "64-bit"},
      {{"--sfx", Path("text.exe"), "--sfx-admin"}, "not a Windows executable"},
  };
  // Every case gets past parsing (a parse failure would give -1) and is refused by RunPack with
  // code 2. Each failure must name the file or option in its message and leave no out.exe behind.
  // The stub64 and text cases repeat --sfx, and their expected messages show that the later --sfx
  // is the one used.
  for (const Case& c : cases) {
    std::string log;
    EXPECT_EQ(Pack(c.args, &log), 2) << c.message;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Path("out.exe"))) << c.message;
  }
  // Without the stub there is nothing to brand.
  PackOptions o;
  std::string error;
  EXPECT_EQ(ParseCommandLine({"--sfx-admin", "x.vek"}, &o, &error), ParseResult::Error);
  // With a stub present, --sfx-company without --sfx-version is still refused at parse time.
  EXPECT_EQ(ParseCommandLine({"--sfx", "s", "--sfx-company", "A", "x.vek"}, &o, &error), ParseResult::Error);
}

}  // namespace
