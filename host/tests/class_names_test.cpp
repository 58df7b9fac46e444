// The class-name text of GetClassNames across loads and unloads of a
// component library, reached through the stand-in host's loader: the same
// pointer while the library stays loaded, and no block left behind by a
// library that is loaded and unloaded again and again.
#include <gtest/gtest.h>

#include <string>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>
#endif

#include "host_variant.h"
#include "native_component.h"
#include "paths.h"

namespace {

std::string TestComponentPath() {
  return hostcli::ExecutableFolder() + hostcli::LibraryFileName("testcomponent");
}

// One load, two calls of GetClassNames, one unload.
void LoadReadUnload() {
  hostcli::NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(TestComponentPath(), &error)) << error;
  const HostChar* names = library.GetClassNames();
  ASSERT_EQ(host::TextOf(names), u"HostTestComponent");
  ASSERT_EQ(library.GetClassNames(), names) << "the same pointer while loaded";
}

// Bytes in use on the C run time's heap, which the component's operator new
// draws from. On Windows only blocks below 4 KiB count: each load of a
// library with its own static C++ run time also leaves that run time's
// exception emergency pool (one block of tens of KiB) behind, which is not
// what this test looks for.
size_t HeapInUse() {
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#elif defined(_WIN32)
  size_t used = 0;
  _HEAPINFO entry{};
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY && entry._size < 4096) used += entry._size;
  }
  return used;
#else
  return 0;
#endif
}

TEST(ClassNames, RepeatedLoadsLeaveNoBlockBehind) {
  // The first cycles settle whatever the loader keeps for good.
  for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(LoadReadUnload());
  const size_t before = HeapInUse();
  constexpr int kCycles = 300;
  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(LoadReadUnload());
  // A class-name block lost per unload would add at least 36 bytes per
  // cycle (18 characters of two bytes); allow a little loader noise.
  const size_t after = HeapInUse();
  EXPECT_LT(after, before + kCycles * 4) << "heap grew by " << (after - before) << " bytes";
}

}  // namespace
