// Calls the test component's operations by table index through raw function
// pointers, as a separately compiled host does. A shifted slot fails here.
#include <gtest/gtest.h>

#include "component_base.h"
#include "host_variant.h"
#include "memory_manager.h"
#include "connection.h"
#include "native_component.h"
#include "slot_call.h"
#include "test_library.h"

namespace hostcli {
namespace {

TEST(SlotIndex, EveryInterfaceOperationAtItsSlot) {
  NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(TestComponentPath(), &error)) << error;
  IComponentBase* component = nullptr;
  library.GetClassObject(u"HostTestComponent", &component);
  ASSERT_NE(component, nullptr);
  TrackingMemoryManager memory;
  RecordingConnection connection;

  // Each cast moves the pointer to that base's part of the object, which starts with its own table
  // pointer. The first base must share the object's own address.
  const void* initDone = static_cast<IInitDoneBase*>(component);
  const void* extender = static_cast<ILanguageExtenderBase*>(component);
  const void* locale = static_cast<LocaleBase*>(component);
  EXPECT_EQ(initDone, static_cast<const void*>(component)) << "IInitDoneBase begins the object";

  // Slot(1) to Slot(4) on IInitDoneBase reach Init, setMemManager, GetInfo and Done. The memory
  // manager goes in before Init, as in msvc_host.cpp.
  EXPECT_TRUE((CallSlot<bool, IMemoryManager*>(initDone, Slot(2), &memory)));
  EXPECT_TRUE((CallSlot<bool, IAddInDefBase*>(initDone, Slot(1), &connection)));
  EXPECT_EQ((CallSlot<HostLong>(initDone, Slot(3))), 2000);

  HostChar* name = nullptr;
  // On ILanguageExtenderBase the positions follow its declaration order, from RegisterExtensionAs
  // at Slot(1) to CallAsFunc at Slot(16).
  EXPECT_TRUE((CallSlot<bool, HostChar**>(extender, Slot(1), &name)));
  EXPECT_EQ(host::TextOf(name), u"HostTestComponent");
  EXPECT_EQ((CallSlot<HostLong>(extender, Slot(2))), 2);
  EXPECT_EQ((CallSlot<HostLong, const HostChar*>(extender, Slot(3), u"Label")), 1);
  // Asked with alias 1, property 1 answers its Russian name Метка, although FindProp found it
  // under Label.
  const HostChar* propName = CallSlot<const HostChar*, HostLong, HostLong>(extender, Slot(4), 1, 1);
  EXPECT_EQ(host::TextOf(propName), u"Метка");
  HostVariant v;
  host::SetInt32(&v, 9);
  // SetPropVal writes 9 and the variant is then emptied, so GetPropVal at Slot(5) must put the 9
  // back; a read that did nothing would show.
  EXPECT_TRUE((CallSlot<bool, HostLong, HostVariant*>(extender, Slot(6), 0, &v)));
  host::SetEmpty(&v);
  EXPECT_TRUE((CallSlot<bool, HostLong, HostVariant*>(extender, Slot(5), 0, &v)));
  EXPECT_EQ(v.int32Value, 9);
  // Property 1 is readable but not writable.
  EXPECT_TRUE((CallSlot<bool, HostLong>(extender, Slot(7), 1)));
  EXPECT_FALSE((CallSlot<bool, HostLong>(extender, Slot(8), 1)));
  EXPECT_EQ((CallSlot<HostLong>(extender, Slot(9))), 19);
  // The Russian name finds method 17, and the same method asked with alias 0 answers its English
  // name, Settlement.
  EXPECT_EQ((CallSlot<HostLong, const HostChar*>(extender, Slot(10), u"ИтогиДняПоКартам")), 17);
  const HostChar* methodName = CallSlot<const HostChar*, HostLong, HostLong>(extender, Slot(11), 17, 0);
  EXPECT_EQ(host::TextOf(methodName), u"Settlement");
  EXPECT_EQ((CallSlot<HostLong, HostLong>(extender, Slot(12), 7)), 2);
  host::SetInt32(&v, 1);
  // Parameter 0 of method 0 has no default. The call answers false and resets to empty the variant
  // that held 1.
  EXPECT_FALSE((CallSlot<bool, HostLong, HostLong, HostVariant*>(extender, Slot(13), 0, 0, &v)));
  EXPECT_EQ(v.vt, VariantEmpty);
  // Method 0 reports a return value. Called as a procedure it answers false, and called as a
  // function it fills result with the text 1.0.0.
  EXPECT_TRUE((CallSlot<bool, HostLong>(extender, Slot(14), 0)));
  EXPECT_FALSE((CallSlot<bool, HostLong, HostVariant*, HostLong>(extender, Slot(15), 0, nullptr, 0)));
  HostVariant result;
  host::SetEmpty(&result);
  EXPECT_TRUE((CallSlot<bool, HostLong, HostVariant*, HostVariant*, HostLong>(extender, Slot(16), 0, &result,
                                                                              nullptr, 0)));
  EXPECT_EQ(host::WideTextOf(result), u"1.0.0");
  CallSlot<void, const HostChar*>(locale, Slot(1), u"ru_RU");
  CallSlot<void>(initDone, Slot(4));

  // All four texts came from the tracking manager, so freeing them must leave no live block and
  // record no fault.
  for (const void* block : {static_cast<const void*>(name), static_cast<const void*>(propName),
                            static_cast<const void*>(methodName),
                            static_cast<const void*>(result.wideText.text)}) {
    void* p = const_cast<void*>(block);
    memory.FreeBlock(&p);
  }
  EXPECT_EQ(memory.LiveBlocks(), 0u);
  EXPECT_TRUE(memory.Faults().empty());
  EXPECT_EQ(library.DestroyObject(&component), 0);
}

#if defined(_WIN32)
TEST(SlotIndex, DestructorSlotIsOneDeletingEntry) {
  // Slot 0 with flags 1 deletes the object: DestroyObject goes through it.
  NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(TestComponentPath(), &error)) << error;
  IComponentBase* component = nullptr;
  library.GetClassObject(u"HostTestComponent", &component);
  ASSERT_NE(component, nullptr);
  // Index 0 is passed directly, which is the destructor entry itself. Flags 1 makes it free the
  // object as well, so no DestroyObject follows.
  void* returned = CallSlot<void*, unsigned>(static_cast<IInitDoneBase*>(component), 0, 1u);
  EXPECT_EQ(returned, static_cast<void*>(component));
}
#endif

TEST(SlotIndex, HostObjectsAnswerAtTheirSlots) {
  TrackingMemoryManager memory;
  void* block = nullptr;
  // A 10-byte block is made through Slot(1) and freed through Slot(2), and the manager must track
  // both.
  EXPECT_TRUE((CallSlot<bool, void**, uint32_t>(&memory, Slot(1), &block, 10u)));
  EXPECT_EQ(memory.SizeOf(block), 10u);
  CallSlot<void, void**>(&memory, Slot(2), &block);
  EXPECT_EQ(memory.LiveBlocks(), 0u);

  RecordingConnection connection;
  // The cast hands over the connection's IAddInDefBase part, where Slot(1) is ReportError and
  // Slot(5) is SetEventQueueDepth.
  EXPECT_TRUE((CallSlot<bool, unsigned short, const HostChar*, const HostChar*, HostLong>(
      static_cast<IAddInDefBase*>(&connection), Slot(1), 1002, u"src", u"descr", 0)));
  // With queueDepthAnswer false the call answers false, yet the depth 4096 is still recorded.
  connection.queueDepthAnswer = false;
  EXPECT_FALSE((CallSlot<bool, HostLong>(static_cast<IAddInDefBase*>(&connection), Slot(5), 4096)));
  ASSERT_EQ(connection.reports.size(), 1u);
  EXPECT_EQ(connection.reports[0].code, 1002);
  EXPECT_EQ(connection.reports[0].description, u"descr");
  ASSERT_EQ(connection.queueDepths.size(), 1u);
  EXPECT_EQ(connection.queueDepths[0], 4096);
}

}  // namespace
}  // namespace hostcli
