// The class-name text of GetClassNames across loads and unloads of a
// component library, reached through the stand-in host's loader: the same
// pointer while the library stays loaded, and no block left behind by a
// library that is loaded and unloaded again and again.
#include <gtest/gtest.h>

#include <string>

#if defined(__GLIBC__)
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

TEST(ClassNames, RepeatedLoadsLeaveNoBlockBehind) {
  // The first cycles settle whatever the loader keeps for good.
  for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(LoadReadUnload());
#if defined(__GLIBC__)
  const size_t before = mallinfo2().uordblks;
#endif
  constexpr int kCycles = 300;
  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(LoadReadUnload());
#if defined(__GLIBC__)
  // A class-name block lost per unload would add at least 36 bytes per
  // cycle (18 characters of two bytes); allow a little loader noise.
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + kCycles * 4) << "heap grew by " << (after - before) << " bytes";
#endif
}

}  // namespace
