// The stand-in host's native path against the small test component: the
// binding order, the exports' edge cases, text hand-over and error paths.
#include "native_component.h"

#include <gtest/gtest.h>

#include "acquiring_contract.h"
#include "test_library.h"

namespace hostcli {
namespace {

// SetUp opens and initialises a fresh component for each test, so no test sees state that another
// test left in it.
class NativePath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    component_ = NativeComponent::Open(TestComponentPath(), u"HostTestComponent", &error);
    ASSERT_TRUE(component_) << error;
    ASSERT_TRUE(component_->Init());
  }
  std::unique_ptr<NativeComponent> component_;
};

TEST_F(NativePath, InfoExtensionAndNameTables) {
  EXPECT_EQ(component_->Info(), "2000");
  EXPECT_EQ(component_->ExtensionName(), u"HostTestComponent");
  auto methods = component_->Methods();
  ASSERT_EQ(methods.size(), 19u);
  // The component's tables must list the contract's methods in the contract's order, and a lookup
  // by the Russian name must return that same index.
  for (int i = 0; i < host::kContractMethodCount; ++i) {
    EXPECT_EQ(methods[i].englishName, host::kContractMethods[i].englishName);
    EXPECT_EQ(methods[i].russianName, host::kContractMethods[i].russianName);
    EXPECT_EQ(component_->FindMethod(host::kContractMethods[i].russianName), i);
  }
  EXPECT_EQ(component_->ParamCount(component_->FindMethod(u"ПолучитьНомерВерсии")), 0);
  // Methods() fetched every name as a block from the host's memory, and none may remain live
  // afterwards.
  EXPECT_EQ(component_->memory().LiveBlocks(), 0u) << "every name block was taken back";
  EXPECT_TRUE(component_->memory().Faults().empty());
}

TEST_F(NativePath, CallWritesBackTextsAsHostBlocks) {
  // Seven arguments: the number 10.5 in the amount's position and texts elsewhere, most of them
  // empty for the component to fill.
  CallOutcome out = component_->Call(
      u"PayByPaymentCard", {Value::Text(u"TEST-"), Value::Text(u""), Value::Float(10.5), Value::Text(u""),
                            Value::Text(u""), Value::Text(u""), Value::Text(u"")});
  ASSERT_TRUE(out.called);
  EXPECT_EQ(out.result, Value::Bool(true));
  ASSERT_EQ(out.params.size(), 7u);
  EXPECT_EQ(out.params[host::kCardNumber], Value::Text(u"************1234"));
  EXPECT_EQ(out.params[host::kCardAmount], Value::Float(10.5)) << "in-only value untouched";
  EXPECT_EQ(out.params[host::kCardSlip], Value::Text(u"PAYMENT\n[cut]\nCOPY"));
  // This call made five blocks and freed all of them again, so each written-back text was copied
  // out before its block went back.
  EXPECT_EQ(component_->memory().AllocationCount(), 5u);
  EXPECT_EQ(component_->memory().LiveBlocks(), 0u);
  EXPECT_TRUE(component_->memory().Faults().empty());
}

TEST_F(NativePath, PropertiesReadAndWrite) {
  const long value = component_->FindProp(u"Значение");
  ASSERT_EQ(value, 0);
  EXPECT_TRUE(component_->SetPropVal(value, Value::Int(42)));
  Value v;
  EXPECT_TRUE(component_->GetPropVal(value, &v));
  EXPECT_EQ(v, Value::Int(42));
  // Label is found but is not writable, so the write is refused.
  EXPECT_FALSE(component_->SetPropVal(component_->FindProp(u"Label"), Value::Text(u"x")));
  EXPECT_EQ(component_->FindProp(u"value"), -1) << "lookups are case-sensitive";
}

TEST_F(NativePath, RefusedBlockProducesNoText) {
  // RefuseNext(1) makes only the next allocation fail. The name then comes back empty, and the
  // following call gets its block and the full name.
  component_->memory().RefuseNext(1);
  EXPECT_EQ(component_->ExtensionName(), u"");
  EXPECT_EQ(component_->ExtensionName(), u"HostTestComponent");
}

TEST(NativeExports, EdgeCasesOfTheThreeExports) {
  NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(TestComponentPath(), &error)) << error;
  const HostChar* names = library.GetClassNames();
  EXPECT_EQ(host::TextOf(names), u"HostTestComponent");
  EXPECT_EQ(library.GetClassNames(), names) << "the same pointer on every call";

  IComponentBase* component = nullptr;
  const HostLong created = library.GetClassObject(u"HostTestComponent", &component);
  ASSERT_NE(component, nullptr);
  // The export's return value is the created object's pointer, cast to the host's long.
  EXPECT_EQ(created, static_cast<HostLong>(reinterpret_cast<intptr_t>(component)));

  IComponentBase* already = component;
  // When the out-pointer is already set, the export returns 0 and leaves the pointer as it was.
  EXPECT_EQ(library.GetClassObject(u"HostTestComponent", &already), 0);
  EXPECT_EQ(already, component) << "a set out-pointer creates nothing";

  IComponentBase* other = nullptr;
  EXPECT_EQ(library.GetClassObject(u"hosttestcomponent", &other), 0);
  EXPECT_EQ(other, nullptr) << "class names are case-sensitive";

  // DestroyObject zeroes the caller's pointer and returns 0. A null pointer gets -1 instead.
  EXPECT_EQ(library.DestroyObject(&component), 0);
  EXPECT_EQ(component, nullptr);
  IComponentBase* none = nullptr;
  EXPECT_EQ(library.DestroyObject(&none), -1);
}

TEST(NativeErrors, LibraryExportsAndClassNames) {
  struct Row {
    const char* name;
    std::string path;
    std::u16string className;
    const char* expected;
  } rows[] = {
      {"missing library", ExecutableFolder() + "no-such-library.bin", u"X", "cannot load library"},
      {"no exports", NoExportsPath(), u"X", "lacks the export(s): GetClassNames GetClassObject DestroyObject"},
      {"class not offered", TestComponentPath(), u"Other", "does not offer class 'Other'"},
  };
  // Each row fails at a different stage of Open, and the message must name that stage.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_EQ(NativeComponent::Open(row.path, row.className, &error), nullptr);
    EXPECT_NE(error.find(row.expected), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace hostcli
