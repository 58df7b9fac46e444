// Reads back, with the Windows security calls, what a folder's access list
// gives the group Everyone. Under Wine a folder's list is derived from its
// Unix permissions, so a grant shows there as read, write, execute and
// delete rights rather than as the generic right that was asked for.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>

#include "platform.h"

namespace emulator::testing {

struct EveryoneAccess {
  DWORD readResult = ERROR_SUCCESS;  // of GetNamedSecurityInfoW
  bool hasList = false;              // false: no access list (open to all)
  DWORD entries = 0;                 // entries in the list
  int everyoneEntries = 0;           // allow entries naming Everyone
  bool fullAccess = false;           // one of them lets Everyone change files
  bool inherited = false;            // and is passed to sub-folders and files
};

inline EveryoneAccess ReadEveryoneAccess(const std::u16string& folder) {
  constexpr DWORD kChangeRights =
      FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
  EveryoneAccess out;
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  out.readResult = GetNamedSecurityInfoW(emulator::platform::AsWide(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (out.readResult != ERROR_SUCCESS) return out;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  out.hasList = dacl != nullptr;
  out.entries = dacl ? dacl->AceCount : 0;
  for (DWORD i = 0; i < out.entries; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (!EqualSid(&allowed->SidStart, everyone)) continue;
    ++out.everyoneEntries;
    if (allowed->Mask == GENERIC_ALL || (allowed->Mask & kChangeRights) == kChangeRights) {
      out.fullAccess = true;
      const BYTE flags = allowed->Header.AceFlags;
      if ((flags & CONTAINER_INHERIT_ACE) && (flags & OBJECT_INHERIT_ACE)) out.inherited = true;
    }
  }
  FreeSid(everyone);
  LocalFree(descriptor);
  return out;
}

}  // namespace emulator::testing
