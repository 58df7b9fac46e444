// GrantEveryoneAccess on real folders, read back with the Windows security
// calls.
#include "base_security.h"

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include "everyone_access.h"
#include "test_folder.h"

namespace emulator {
namespace {

// The test sets a known starting list, grants access, then grants a second time. The second grant
// must leave the entry counts as the first one left them.
TEST(GrantEveryoneAccess, GivesEveryoneFullInheritedAccessOnce) {
  testing::TestFolder folder;
  const std::u16string path = folder.wide();
  // Start from a list that does not name Everyone: only the creator.
  {
    EXPLICIT_ACCESS_W owner = {};
    // The only entry is for the current user, with no inheritance.
    BuildExplicitAccessWithNameW(&owner, const_cast<LPWSTR>(L"CURRENT_USER"), GENERIC_ALL,
                                 SET_ACCESS, NO_INHERITANCE);
    ACL* acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &owner, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    // A protected list stops entries inherited from the parent folder. Without it, an Everyone
    // entry from the parent could already be present and the precondition would not hold.
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(platform::AsWide(path)), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    // SetEntriesInAclW allocated the new list; it is released with LocalFree once it has been
    // applied.
    LocalFree(acl);
  }
  const testing::EveryoneAccess before = testing::ReadEveryoneAccess(path);
  ASSERT_EQ(before.readResult, static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(before.hasList);
  ASSERT_FALSE(before.fullAccess);

  GrantEveryoneAccess(path);
  const testing::EveryoneAccess after = testing::ReadEveryoneAccess(path);
  EXPECT_TRUE(after.fullAccess);
  EXPECT_TRUE(after.inherited);
  // Entry counts are not compared with before, because a grant may add or merge entries. The
  // checks here are the resulting rights and inheritance.
  EXPECT_GE(after.everyoneEntries, 1);

  // Granting again adds nothing.
  GrantEveryoneAccess(path);
  const testing::EveryoneAccess again = testing::ReadEveryoneAccess(path);
  EXPECT_EQ(again.entries, after.entries);
  EXPECT_EQ(again.everyoneEntries, after.everyoneEntries);
  EXPECT_TRUE(again.fullAccess);
}

TEST(GrantEveryoneAccess, AFolderWithoutAnAccessListIsLeftOpen) {
  testing::TestFolder folder;
  const std::u16string path = folder.wide();
  // Passing a null list removes the access list altogether, which leaves the folder open to all.
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(platform::AsWide(path)), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The read-back tells whether the file system really dropped the list; the test needs that
  // before granting.
  if (testing::ReadEveryoneAccess(path).hasList)
    GTEST_SKIP() << "this file system keeps no folder without an access list (Wine)";
  GrantEveryoneAccess(path);
  // GrantEveryoneAccess must not add a list to a folder that has none.
  EXPECT_FALSE(testing::ReadEveryoneAccess(path).hasList);
}

TEST(GrantEveryoneAccess, AMissingFolderIsAnOperatingSystemError) {
  testing::TestFolder folder;
  const std::u16string missing = folder.wide() + u"\\missing";
  try {
    GrantEveryoneAccess(missing);
    // This line is reached only when no exception was thrown.
    FAIL() << "no error";
  } catch (const OsError& error) {
    // Windows reports a missing last path part or a missing folder on the way with either of these
    // two codes.
    EXPECT_TRUE(error.code() == ERROR_FILE_NOT_FOUND || error.code() == ERROR_PATH_NOT_FOUND)
        << error.code();
    EXPECT_NE(std::string(error.what()).find("System Error. Code: "), std::string::npos);
  }
}

}  // namespace
}  // namespace emulator
