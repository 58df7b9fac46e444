// Grants Everyone full access to a folder through the Windows security calls.
#include "base_security.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <string>

#include "platform.h"

namespace emulator {

namespace {

// Builds "System Error. Code: N." and appends the system's message only when one is found.
std::string SystemErrorText(std::uint32_t code) {
  const std::string text = platform::SystemErrorMessage(code);
  std::string out = "System Error. Code: " + std::to_string(code) + ".";
  if (!text.empty()) out += " " + text;
  return out;
}

// These deleters free the SID and the LocalAlloc'd blocks on every return and every throw below.
struct SidFreer {
  void operator()(void* sid) const { FreeSid(sid); }
};
struct LocalFreer {
  void operator()(void* block) const { LocalFree(block); }
};
using SidHandle = std::unique_ptr<void, SidFreer>;
using LocalBlock = std::unique_ptr<void, LocalFreer>;

// True when the list already allows Everyone exactly GENERIC_ALL.
bool GrantsEveryoneAll(ACL* dacl, PSID everyone) {
  // Entries that cannot be read, and entries that are not access-allowed (deny or audit), are
  // skipped. Only a mask of exactly GENERIC_ALL counts, so an Everyone entry with a different mask
  // still leads to a new entry.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is where the SID begins inside the entry.
    if (allowed->Mask == GENERIC_ALL && EqualSid(&allowed->SidStart, everyone)) return true;
  }
  return false;
}

}  // namespace

OsError::OsError(std::uint32_t code) : std::runtime_error(SystemErrorText(code)), code_(code) {}

void GrantEveryoneAccess(const std::u16string& folder) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID rawSid = nullptr;
  // The world SID has one sub-authority, SECURITY_WORLD_RID, and the rest are unused zeros.
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &rawSid))
    throw OsError(GetLastError());
  SidHandle everyone(rawSid);

  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  DWORD rc = GetNamedSecurityInfoW(platform::AsWide(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, &dacl, nullptr, &rawDescriptor);
  if (rc != ERROR_SUCCESS) throw OsError(rc);
  LocalBlock descriptor(rawDescriptor);

  // The dacl points inside the descriptor, which owns it. A null list means the folder is
  // unrestricted.
  if (!dacl) return;  // no access list: the folder is open to everyone already
  if (GrantsEveryoneAll(dacl, everyone.get())) return;

  EXPLICIT_ACCESS_W access = {};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(everyone.get());
  ACL* rawNewAcl = nullptr;
  // SetEntriesInAclW builds a new list from the old entries plus this one. The old list is left
  // unchanged.
  rc = SetEntriesInAclW(1, &access, dacl, &rawNewAcl);
  if (rc != ERROR_SUCCESS) throw OsError(rc);
  // The new list is freed when the function returns, after SetNamedSecurityInfoW, whose result is
  // ignored.
  LocalBlock newAcl(rawNewAcl);

  // Without the right to change the folder's security nothing changes; that
  // is not an error for the caller.
  SetNamedSecurityInfoW(const_cast<LPWSTR>(platform::AsWide(folder)), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION, nullptr, nullptr, rawNewAcl, nullptr);
}

}  // namespace emulator
