// Links the platform-ABI host (msvc_host.cpp, compiled by clang for the
// Windows MSVC ABI) with the test component built by mingw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "native_component.h"
#include "test_library.h"

namespace {

std::set<void*> g_live;

}  // namespace

extern "C" void* msvc_host_alloc(unsigned long size) {
  void* p = std::malloc(size);
  g_live.insert(p);
  return p;
}

extern "C" void msvc_host_free(void* block) {
  g_live.erase(block);
  std::free(block);
}

extern "C" int msvc_host_drive(IComponentBase* component);
extern "C" void msvc_host_delete(IComponentBase* component);

namespace hostcli {
namespace {

TEST(PlatformAbiHost, DrivesTheComponentThroughVirtualCalls) {
  NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(TestComponentPath(), &error)) << error;
  IComponentBase* component = nullptr;
  library.GetClassObject(u"HostTestComponent", &component);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(msvc_host_drive(component), 0);
  EXPECT_TRUE(g_live.empty()) << "every block handed to the host was taken back";
  msvc_host_delete(component);  // slot 0, flags 1
}

}  // namespace
}  // namespace hostcli
