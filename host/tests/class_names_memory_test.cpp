// The class-name text of GetClassNames when memory runs out: no exception
// leaves, the answer is null, and a later call builds the text. This test
// program's operator new can be told to refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "host_variant.h"
#include "native_exports.h"

namespace {
bool g_refuseMemory = false;
}  // namespace

void* operator new(std::size_t size) {
  if (!g_refuseMemory) {
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  }
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

TEST(ClassNames, NullWhenMemoryRunsOutThenBuiltOnALaterCall) {
  host::ClassNames names(u"HostTestComponent");
  static_assert(noexcept(names.Text()), "no exception leaves GetClassNames");
  g_refuseMemory = true;
  const HostChar* refused = names.Text();
  g_refuseMemory = false;
  EXPECT_EQ(refused, nullptr);
  const HostChar* text = names.Text();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(host::TextOf(text), u"HostTestComponent");
  EXPECT_EQ(names.Text(), text) << "the same pointer from then on";
}

}  // namespace
