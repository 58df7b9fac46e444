// GrantEveryoneAccess on real folders, read back with the Windows security
// calls.
#include "base_security.h"

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <memory>

#include "test_folder.h"

namespace emulator {
namespace {

struct LocalFreer {
  void operator()(void* block) const { LocalFree(block); }
};

// The folder's access list as stored: null when it has none.
struct Dacl {
  std::unique_ptr<void, LocalFreer> descriptor;
  ACL* acl = nullptr;
};

Dacl ReadDacl(const std::wstring& folder) {
  Dacl out;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &out.acl, nullptr, &descriptor);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));
  out.descriptor.reset(descriptor);
  return out;
}

struct EveryoneEntries {
  int count = 0;          // allow entries naming Everyone
  bool fullAccess = false;  // one of them gives all rights
  bool inherited = false;   // and is passed to sub-folders and files
};

EveryoneEntries FindEveryone(ACL* acl) {
  EveryoneEntries out;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(acl, i, &ace);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (!EqualSid(&allowed->SidStart, everyone)) continue;
    ++out.count;
    // Stored as asked, or with the generic right mapped to the file rights.
    if (allowed->Mask == GENERIC_ALL || (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) {
      out.fullAccess = true;
      const BYTE flags = allowed->Header.AceFlags;
      if ((flags & CONTAINER_INHERIT_ACE) && (flags & OBJECT_INHERIT_ACE)) out.inherited = true;
    }
  }
  FreeSid(everyone);
  return out;
}

TEST(GrantEveryoneAccess, GivesEveryoneFullInheritedAccessOnce) {
  testing::TestFolder folder;
  const std::wstring path = folder.wide();
  // Start from a list that does not name Everyone: only the creator.
  {
    EXPLICIT_ACCESS_W owner = {};
    BuildExplicitAccessWithNameW(&owner, const_cast<LPWSTR>(L"CURRENT_USER"), GENERIC_ALL,
                                 SET_ACCESS, NO_INHERITANCE);
    ACL* acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &owner, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(acl);
  }
  Dacl before = ReadDacl(path);
  ASSERT_NE(before.acl, nullptr);
  ASSERT_FALSE(FindEveryone(before.acl).fullAccess);

  GrantEveryoneAccess(path);
  Dacl after = ReadDacl(path);
  ASSERT_NE(after.acl, nullptr);
  const EveryoneEntries granted = FindEveryone(after.acl);
  EXPECT_TRUE(granted.fullAccess);
  EXPECT_TRUE(granted.inherited);
  EXPECT_EQ(after.acl->AceCount, before.acl->AceCount + 1u);

  // A folder that already grants it is left as it is.
  GrantEveryoneAccess(path);
  Dacl again = ReadDacl(path);
  EXPECT_EQ(again.acl->AceCount, after.acl->AceCount);
  EXPECT_EQ(FindEveryone(again.acl).count, granted.count);
}

TEST(GrantEveryoneAccess, AFolderWithoutAnAccessListIsLeftOpen) {
  testing::TestFolder folder;
  const std::wstring path = folder.wide();
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  if (ReadDacl(path).acl != nullptr) GTEST_SKIP() << "this file system keeps no null access list";
  GrantEveryoneAccess(path);
  EXPECT_EQ(ReadDacl(path).acl, nullptr);
}

TEST(GrantEveryoneAccess, AMissingFolderIsAnOperatingSystemError) {
  testing::TestFolder folder;
  const std::wstring missing = folder.wide() + L"\\missing";
  try {
    GrantEveryoneAccess(missing);
    FAIL() << "no error";
  } catch (const OsError& error) {
    EXPECT_TRUE(error.code() == ERROR_FILE_NOT_FOUND || error.code() == ERROR_PATH_NOT_FOUND)
        << error.code();
    EXPECT_NE(std::string(error.what()).find("System Error. Code: "), std::string::npos);
  }
}

}  // namespace
}  // namespace emulator
