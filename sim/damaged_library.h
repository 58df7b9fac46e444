// A copy of a stand-in library damaged the way a broken file can be: its TLS
// directory's list of callbacks points outside the image. The system loader
// reads that list while it loads the library, holding the loader lock, so
// the load faults there. For the tests of what such a fault does to the
// host (Windows only; the copy has the width of the test).
#pragma once

#include <windows.h>

#include "paths.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Writes `to` as a copy of `from` whose callback list points just past the
// end of the image. False when `from` cannot be read or has no TLS
// directory.
inline bool CopyWithTlsCallbacksOutsideTheImage(const std::string& from, const std::string& to) {
  std::ifstream in(hostcli::NativePath(from).c_str(), std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  if (dos->e_lfanew <= 0 || file.size() < dos->e_lfanew + sizeof(IMAGE_NT_HEADERS)) return false;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(file.data() + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& tls = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  if (tls.VirtualAddress == 0) return false;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD offset = tls.VirtualAddress - section->VirtualAddress;
    if (tls.VirtualAddress < section->VirtualAddress || offset >= section->SizeOfRawData) continue;
    if (section->PointerToRawData + offset + sizeof(IMAGE_TLS_DIRECTORY) > file.size()) return false;
    auto* directory =
        reinterpret_cast<IMAGE_TLS_DIRECTORY*>(file.data() + section->PointerToRawData + offset);
    // A virtual address, moved with the image when the loader relocates it.
    directory->AddressOfCallBacks = nt->OptionalHeader.ImageBase + nt->OptionalHeader.SizeOfImage;
    std::ofstream out(hostcli::NativePath(to).c_str(), std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
  }
  return false;
}
