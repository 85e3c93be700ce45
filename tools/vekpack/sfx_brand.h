#pragma once
// Branding of a self-extractor: the packager's icon, start-dialog picture,
// version information and requested execution level, written into a copy of
// the stub's resources. Each input is checked before anything is written.
#include <optional>
#include <string>
#include <vector>

#include "block_format.h"
#include "pe_resource_tree.h"

namespace vekpack {

// Resource names the stub loads.
constexpr uint16_t kStubIconGroup = 100;
constexpr uint16_t kStubPicture = 101;

struct VersionText {
  std::string product;
  std::string version;  // "1", "1.2", "1.2.3" or "1.2.3.4"
  std::string company;
  std::string description;  // the product name when empty
};

// The branding inputs, already read from their files.
struct Branding {
  std::optional<Bytes> icon;     // an .ico file
  std::optional<Bytes> picture;  // a .bmp file
  std::optional<VersionText> version;
  bool admin = false;
};

// One image of an .ico file with its directory entry.
struct IconImage {
  uint8_t width, height, colorCount;
  uint16_t planes, bitCount;
  Bytes data;
};

bool ParseIcoFile(const Bytes& ico, std::vector<IconImage>* images, std::string* error);

// The bitmap resource (a DIB without the file header) for a .bmp file.
bool BitmapFromBmp(const Bytes& bmp, Bytes* dib, std::string* error);

// Width and height of a DIB; false when it is not one.
bool DibSize(const Bytes& dib, int32_t* width, int32_t* height);

bool BuildVersionResource(const VersionText& v, Bytes* out, std::string* error);

// The stub's application manifest: version 6 common controls, and the
// execution level requireAdministrator or asInvoker.
std::string BuildManifest(bool admin);

// Replaces the branded entries in `resources`. The branding's inputs must
// have been checked (ParseIcoFile and BitmapFromBmp succeed on them).
bool ApplyBranding(const Branding& b, std::vector<Resource>* resources, std::string* error);

// The whole job on a stub image: `out` is the branded stub; `note` gets a
// remark worth showing (a picture of another size than the stub's own).
bool BrandStub(const Bytes& stub, const Branding& b, Bytes* out, std::string* note,
               std::string* error);

}  // namespace vekpack
