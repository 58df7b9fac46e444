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

// One load, two calls of GetClassNames when asked for, one unload.
void LoadUnload(bool readNames) {
  hostcli::NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(TestComponentPath(), &error)) << error;
  if (!readNames) return;
  const HostChar* names = library.GetClassNames();
  ASSERT_EQ(host::TextOf(names), u"HostTestComponent");
  ASSERT_EQ(library.GetClassNames(), names) << "the same pointer while loaded";
}

// Bytes in use on the C run time's heap, which the component's operator new
// draws from.
long long HeapInUse() {
#if defined(__GLIBC__)
  return static_cast<long long>(mallinfo2().uordblks);
#elif defined(_WIN32)
  long long used = 0;
  _HEAPINFO entry{};
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += static_cast<long long>(entry._size);
  }
  return used;
#else
  return 0;
#endif
}

// Heap growth over `cycles` loads and unloads.
long long GrowthOver(int cycles, bool readNames) {
  const long long before = HeapInUse();
  for (int i = 0; i < cycles; ++i) {
    LoadUnload(readNames);
    if (::testing::Test::HasFatalFailure()) return 0;
  }
  return HeapInUse() - before;
}

TEST(ClassNames, RepeatedLoadsLeaveNoBlockBehind) {
  // The first cycles settle whatever the loader keeps for good. A library
  // with its own static C++ run time (the Windows builds) leaves some of that
  // run time behind at each unload whatever it is asked, so the growth of
  // plain loads is the baseline and only what reading the names adds counts.
  ASSERT_NO_FATAL_FAILURE(GrowthOver(20, true));
  constexpr int kCycles = 200;
  const long long plain = GrowthOver(kCycles, false);
  const long long named = GrowthOver(kCycles, true);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // A class-name block lost per unload would add at least 36 bytes per
  // cycle (18 characters of two bytes); allow a little noise.
  EXPECT_LT(named - plain, kCycles * 4) << "plain loads grew the heap by " << plain
                                        << " bytes, loads that read the names by " << named;
}

}  // namespace
