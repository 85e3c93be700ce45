// The least a Windows program must do to write a set of files: for each
// file CreateFileA, WriteFile, SetFileTime, CloseHandle and
// SetFileAttributesA, nothing else. bench/per_file.sh times it under Wine
// beside the stub extracting the same files, so that the stub's cost per
// file can be read as a ratio to this floor.
//
// Usage: plain-writer.exe SET
// SET holds, for every file: a 4-byte little-endian name length, the name
// (relative, backslashes), a 4-byte data length and the data. Folders named
// in the paths are created when a file cannot be created without them.
#include <windows.h>

#include <cstdint>

namespace {

uint32_t Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Creates every folder above the file name (in place, restored).
void MakeParents(char* name) {
  for (char* p = name; *p != 0; p++) {
    if (*p != '\\') continue;
    *p = 0;
    CreateDirectoryA(name, nullptr);
    *p = '\\';
  }
}

HANDLE CreateOutput(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE set = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (set == INVALID_HANDLE_VALUE) return 2;
  DWORD size = GetFileSize(set, nullptr);
  unsigned char* data = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
  DWORD got = 0;
  if (data == nullptr || !ReadFile(set, data, size, &got, nullptr) || got != size) return 2;
  CloseHandle(set);

  // One fixed time for every file, as an archive's entries carry one each.
  SYSTEMTIME st = {2024, 6, 0, 14, 12, 30, 0, 0};
  FILETIME local, stamp;
  SystemTimeToFileTime(&st, &local);
  LocalFileTimeToFileTime(&local, &stamp);

  char name[MAX_PATH];
  int files = 0;
  for (DWORD pos = 0; pos + 8 <= size;) {
    uint32_t nameLength = Get32(data + pos);
    pos += 4;
    if (nameLength >= sizeof(name) || pos + nameLength + 4 > size) return 2;
    CopyMemory(name, data + pos, nameLength);
    name[nameLength] = 0;
    pos += nameLength;
    uint32_t length = Get32(data + pos);
    pos += 4;
    if (pos + length > size) return 2;

    HANDLE h = CreateOutput(name);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
      MakeParents(name);
      h = CreateOutput(name);
    }
    if (h == INVALID_HANDLE_VALUE) return 9;
    DWORD written = 0;
    if (!WriteFile(h, data + pos, length, &written, nullptr) || written != length) return 5;
    SetFileTime(h, nullptr, nullptr, &stamp);
    CloseHandle(h);
    SetFileAttributesA(name, FILE_ATTRIBUTE_ARCHIVE);
    pos += length;
    files++;
  }
  return files > 0 ? 0 : 1;
}
