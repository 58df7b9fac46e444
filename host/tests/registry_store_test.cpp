/*
 * Exercises RegistryStore, which keeps keys in a text file as bracketed key paths followed by
 * name=value lines, through Load, ReadValue, SubKeys, HasKey, WriteValue, Save and DeleteKey. Each
 * test uses a file in the gtest temporary directory and removes it at the end. Key paths and value
 * names are matched without regard to case. The default value is read with an empty name and may
 * be written as @ or as an empty name.
 */
#include "registry_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

TEST(RegistryStore, ReadsKeysCaseInsensitivelyWithSubkeysAndDefaults) {
  const std::string path = TempPath("registry_read.txt");
  {
    std::ofstream f(path);
    f << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
         "Version=4.8.04084\nInstall=1\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5]\n"
         "Version=3.5.30729.4926\n"
         "[HKEY_CLASSES_ROOT\\AddIn.Test]\n@=Test\n";
  }
  host::RegistryStore store(path);
  ASSERT_TRUE(store.Load());
  std::string value;
  EXPECT_TRUE(store.ReadValue("hkey_local_machine\\software\\microsoft\\net framework setup\\ndp\\V4\\FULL",
                              "version", &value));
  EXPECT_EQ(value, "4.8.04084");
  // The file lists v4 before v3.5, yet SubKeys returns v3.5 first.
  EXPECT_EQ(store.SubKeys("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP"),
            (std::vector<std::string>{"v3.5", "v4"}));
  // NDP\v4 has no section of its own, yet it lists Full, because children come from deeper key
  // paths.
  EXPECT_EQ(store.SubKeys("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4"),
            (std::vector<std::string>{"Full"}));
  EXPECT_TRUE(store.ReadValue("HKEY_CLASSES_ROOT\\AddIn.Test", "", &value));
  EXPECT_EQ(value, "Test");
  // An existing key still fails for a value name it does not hold.
  EXPECT_FALSE(store.ReadValue("HKEY_CLASSES_ROOT\\AddIn.Test", "Clsid", &value));
  EXPECT_FALSE(store.HasKey("HKEY_CLASSES_ROOT\\Other"));
  std::remove(path.c_str());
}

TEST(RegistryStore, WritesSaveAndDeleteKeys) {
  const std::string path = TempPath("registry_write.txt");
  // Any leftover file is removed so Load starts from nothing.
  std::remove(path.c_str());
  {
    host::RegistryStore store(path);
    ASSERT_TRUE(store.Load()) << "a missing file is an empty registry";
    // Writing under a missing key creates it. The name @ stores the default value, which is read
    // back below with an empty name.
    store.WriteValue("HKEY_CLASSES_ROOT\\AddIn.X\\Clsid", "@", "{0B73D30E-B95D-4B66-909A-0949746EB110}");
    store.WriteValue("HKEY_CLASSES_ROOT\\AddIn.X", "", "X");
    ASSERT_TRUE(store.Save());
  }
  host::RegistryStore again(path);
  ASSERT_TRUE(again.Load());
  std::string value;
  EXPECT_TRUE(again.ReadValue("HKEY_CLASSES_ROOT\\AddIn.X\\Clsid", "", &value));
  EXPECT_EQ(value, "{0B73D30E-B95D-4B66-909A-0949746EB110}");
  // A parent counts as present although only deeper paths were written.
  EXPECT_TRUE(again.HasKey("HKEY_CLASSES_ROOT")) << "parents exist";
  // Deleting a key removes its subkeys and leaves its parent.
  again.DeleteKey("HKEY_CLASSES_ROOT\\AddIn.X");
  EXPECT_FALSE(again.HasKey("HKEY_CLASSES_ROOT\\AddIn.X\\Clsid"));
  EXPECT_TRUE(again.HasKey("HKEY_CLASSES_ROOT"));
  std::remove(path.c_str());
}

// With an empty path every operation fails, and ReadValue given a null output pointer just returns
// false.
TEST(RegistryStore, NoPathIsNoRegistry) {
  host::RegistryStore store("");
  EXPECT_FALSE(store.Load());
  EXPECT_FALSE(store.Save());
  EXPECT_FALSE(store.ReadValue("HKEY_LOCAL_MACHINE\\SOFTWARE", "x", nullptr));
}

}  // namespace
