/*
 * Checks HostVariant and the host helpers that fill and read it. Layout tests pin the record's
 * size and field offsets, including the stride of an array of three. Text tests use
 * RecordingMemory, an IMemoryManager that logs each granted size and can refuse a request or run
 * extra code inside the allocation. They show that SetHostText and AllocateHostText ask for 2 ×
 * (characters + 1) bytes, keep the text as passed even when the allocator destroys the original,
 * and leave the record alone on failure. Bool and setter tests show that any nonzero first byte
 * reads as true and that SetEmpty zeroes every byte.
 */
#include "host_variant.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "component_base.h"

namespace {

// A memory manager that records the sizes it hands out and can refuse.
class RecordingMemory final : public IMemoryManager {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(RecordingMemory)
  bool HOST_THISCALL AllocateBlock(void** block, uint32_t size) override {
    // The hook runs before the refuse check, so it runs even for a request that is then refused.
    if (onAllocate) onAllocate();
    if (refuse) return false;
    // Only granted requests are logged, so after a refusal sizes stays empty.
    sizes.push_back(size);
    *block = ::operator new(size);
    // Every granted pointer is kept so the destructor can release blocks the tests never free
    // themselves.
    blocks.push_back(*block);
    return true;
  }
  void HOST_THISCALL FreeBlock(void** block) override {
    ::operator delete(*block);
    *block = nullptr;
  }
  ~RecordingMemory() {
    for (void* b : blocks) ::operator delete(b);
  }
  bool refuse = false;
  std::function<void()> onAllocate;  // the host's own code, run in AllocateBlock
  std::vector<uint32_t> sizes;
  std::vector<void*> blocks;
};

// The three records span 96 bytes, so an array of records has no gap beyond the 48 bytes of each.
// The date's year sits at byte 20 whatever the pointer size.
TEST(HostVariantLayout, FortyEightBytesWithCodeAt44) {
  EXPECT_EQ(sizeof(HostVariant), 48u);
  EXPECT_EQ(offsetof(HostVariant, vt), 44u);
  HostVariant records[3];
  EXPECT_EQ(reinterpret_cast<char*>(&records[2]) - reinterpret_cast<char*>(&records[0]), 96);
  EXPECT_EQ(offsetof(HostVariant, wideText.length), sizeof(void*))
      << "text length follows the pointer: byte 4 on 32-bit, byte 8 on 64-bit";
  EXPECT_EQ(offsetof(HostVariant, dateTimeValue.year), 20u);
}

// On Windows long is 4 bytes on both 32-bit and 64-bit, so HostLong is pinned at 4. Elsewhere it
// follows the platform's long, which is 8 bytes on 64-bit Linux.
TEST(HostVariantLayout, ContractLongIsThePlatformLong) {
#if defined(_WIN32)
  EXPECT_EQ(sizeof(HostLong), 4u);
#else
  EXPECT_EQ(sizeof(HostLong), sizeof(long));
#endif
}

// Worked sizes: the empty text asks for 2 bytes, "abc" for 8, and the six-letter Cyrillic word for
// 14. The record's length excludes the terminator, which is still written at text[length].
TEST(HostText, TextOfNCharsTakes2NPlus2BytesWithTerminatorAndLength) {
  struct Row {
    const char* name;
    std::u16string text;
  } rows[] = {{"empty", u""}, {"ascii", u"abc"}, {"cyrillic", u"Оплата"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingMemory memory;
    HostVariant v;
    // The record starts as an int, so the test can see vt change to VariantWideText.
    host::SetInt32(&v, 7);
    ASSERT_TRUE(host::SetHostText(&memory, &v, row.text));
    // Exactly one allocation is made per text, even for the empty one.
    ASSERT_EQ(memory.sizes.size(), 1u);
    EXPECT_EQ(memory.sizes[0], 2 * (row.text.size() + 1));
    EXPECT_EQ(v.vt, VariantWideText);
    EXPECT_EQ(v.wideText.length, row.text.size());
    EXPECT_EQ(v.wideText.text[row.text.size()], 0);
    EXPECT_EQ(host::WideTextOf(v), row.text);
  }
}

// With a null memory manager the call fails before the record is touched. A refused block also
// keeps the int32 value 5, and AllocateHostText returns null.
TEST(HostText, NoMemoryManagerOrRefusedBlockProducesNoText) {
  HostVariant v;
  host::SetInt32(&v, 5);
  EXPECT_FALSE(host::SetHostText(nullptr, &v, u"x"));
  EXPECT_EQ(v.vt, VariantInt32) << "record untouched";
  RecordingMemory memory;
  memory.refuse = true;
  EXPECT_FALSE(host::SetHostText(&memory, &v, u"x"));
  EXPECT_EQ(host::AllocateHostText(&memory, u"x"), nullptr);
  EXPECT_EQ(v.int32Value, 5);
}

// A host whose allocator changes or frees the text the component passed (it
// called the component again): the block holds the text as it was passed.
TEST(HostText, TheTextIsCopiedBeforeTheHostsAllocatorRuns) {
  // Both entry points are checked. The hook overwrites the string with a longer one and then
  // destroys it, so view dangles once the allocator has run. The block can only match expected if
  // the text was copied out before AllocateBlock.
  for (bool record : {false, true}) {
    SCOPED_TRACE(record ? "SetHostText" : "AllocateHostText");
    RecordingMemory memory;
    auto text = std::make_unique<std::u16string>(u"Ошибка: первый текст");
    const std::u16string expected = *text;
    memory.onAllocate = [&] {
      *text = std::u16string(300, u'x');  // a longer text: a new buffer, the old one freed
      text.reset();
    };
    const std::u16string_view view = *text;
    HostVariant v;
    host::SetEmpty(&v);
    const HostChar* block = nullptr;
    if (record) {
      ASSERT_TRUE(host::SetHostText(&memory, &v, view));
      EXPECT_EQ(v.wideText.length, expected.size());
      block = v.wideText.text;
    } else {
      block = host::AllocateHostText(&memory, view);
    }
    // This shows the hook really ran; otherwise the copy check would pass trivially.
    ASSERT_EQ(text, nullptr) << "the allocator ran";
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host::TextOf(block), expected);
  }
}

// WideTextOf takes exactly length characters and ignores the terminator further on. It gives an
// empty text when vt is not VariantWideText.
TEST(HostText, WideTextIsReadByItsLength) {
  HostChar buffer[] = {u'a', u'b', u'c', u'd', 0};
  HostVariant v;
  host::ClearVariant(&v);
  v.vt = VariantWideText;
  v.wideText.text = buffer;
  v.wideText.length = 2;
  EXPECT_EQ(host::WideTextOf(v), u"ab");
  v.vt = VariantInt32;
  EXPECT_EQ(host::WideTextOf(v), u"");
}

// The length or the first zero, whichever comes first; never past either.
TEST(HostText, WideTextUpToZeroStopsAtLengthOrTerminator) {
  // The zero is at index 3, so even an all-ones length stops after three characters and d is never
  // read.
  HostChar buffer[] = {u'a', u'b', u'c', 0, u'd'};
  const struct {
    const char* name;
    uint32_t length;
    std::u16string text;
  } rows[] = {
      {"length first", 2, u"ab"},
      {"terminator first", 0xFFFFFFFFu, u"abc"},
      {"both at once", 3, u"abc"},
      {"zero length", 0, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HostVariant v;
    host::ClearVariant(&v);
    v.vt = VariantWideText;
    v.wideText.text = buffer;
    v.wideText.length = row.length;
    EXPECT_EQ(host::WideTextUpToZero(v), row.text);
  }
  HostVariant v;
  host::ClearVariant(&v);
  v.vt = VariantWideText;
  // A null text pointer with a nonzero length reads as empty.
  v.wideText.length = 5;  // null text
  EXPECT_EQ(host::WideTextUpToZero(v), u"");
}

// Only the first byte of valueArea is set. 0x80 and 0xFF count as true just as 0x01 does.
TEST(HostVariantBool, AnyNonZeroByteIsTrue) {
  const struct {
    unsigned char byte;
    bool expected;
  } rows[] = {{0x00, false}, {0x01, true}, {0x80, true}, {0xFF, true}};
  for (const auto& r : rows) {
    HostVariant v;
    host::ClearVariant(&v);
    v.vt = VariantBool;
    v.valueArea[0] = r.byte;
    EXPECT_EQ(host::BoolOf(v), r.expected) << int(r.byte);
  }
  HostVariant v;
  host::SetBool(&v, true);
  EXPECT_TRUE(host::BoolOf(v));
  host::SetBool(&v, false);
  EXPECT_FALSE(host::BoolOf(v));
}

// SetBool stores 1 in the record's first byte. SetEmpty zeroes every byte, vt included, so the
// record compares equal to one cleared with memset.
TEST(HostVariantSetters, WriteCodeAndValue) {
  HostVariant v;
  host::SetBool(&v, true);
  EXPECT_EQ(v.vt, VariantBool);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&v)[0], 1);
  host::SetFloat64(&v, 12.5);
  EXPECT_EQ(v.vt, VariantFloat64);
  EXPECT_DOUBLE_EQ(v.float64Value, 12.5);
  host::SetEmpty(&v);
  HostVariant zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&v, &zero, sizeof v), 0);
}

}  // namespace
