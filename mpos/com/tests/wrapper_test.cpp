// The COM object of the driver on its own: each object made here owns a
// recording driver, so the forwarding, the HRESULT of every operation, the
// conversions of a call's parameters, the error log and the reference
// counts can be checked one by one.
#include <gtest/gtest.h>

#include <QMetaType>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ax_server.h"
#include "com.h"
#include "com_test_support.h"
#include "fake_driver.h"
#include "pexo_pro_wrapper.h"
#include "registry_store.h"
#include "slot_call.h"

namespace mposcom {
namespace {

using testing::ComPtr;
using testing::FakeDriver;
using testing::Params;
using testing::TestConnection;
using testing::Var;

// Identifier the tests look the class up by in the factory list and in the registry.
const GUID kClassId = {0x0B73D30E, 0xB95D, 0x4B66, {0x90, 0x9A, 0x09, 0x49, 0x74, 0x6E, 0xB1, 0x10}};
// Identifier of the class's own dispatch interface, queried in the identity test.
const GUID kInterfaceId = {0xF34F3D1C, 0xD1CA, 0x4973, {0x91, 0x43, 0x43, 0x75, 0xAA, 0x8F, 0x6B, 0xD2}};

// The factory list writes into the registry stand-in; give this process a
// file of its own before anything sets it up, removed at exit.
struct RegistryFolder {
  // Stays empty when the temporary folder cannot be made; then the environment is not set and
  // nothing is removed at exit.
  std::string path;
  RegistryFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, hence a writable copy of the pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "mposcom-unit-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    // The third argument 1 overwrites any existing value, so the registry file used is always this
    // run's own.
    setenv("ZEMVO_REGISTRY", (path + "/registry.txt").c_str(), 1);
  }
  // Runs at process exit and removes the folder together with the registry file in it; removal
  // errors are ignored.
  ~RegistryFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
} registryFolder;

class WrapperTest : public ::testing::Test {
 protected:
  // Builds each fixture's object through a class factory the way a host would, then holds one
  // reference per interface; the ComPtr members release them when the fixture ends.
  void SetUp() override {
    const ComClass* cls = ComFactoryList::Instance().Find(kClassId);
    ASSERT_NE(cls, nullptr);
    auto* factory = new ClassFactory(*cls);
    // The test references the factory only for the duration of CreateInstance; after Release it
    // keeps no reference to it.
    factory->AddRef();
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, unknown.out()), S_OK);
    factory->Release();
    ASSERT_EQ(unknown->QueryInterface(IID_IInitDone, initDone.out()), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_ILanguageExtender, extender.out()), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_ILocale, locale.out()), S_OK);
    // The IInitDone pointer is cast straight to the wrapper, which gives the tests its driver,
    // connection and memory manager.
    wrapper = static_cast<PexoProWrapper*>(initDone.get());
    // CreateComDriver makes a FakeDriver in these tests, so the wrapper's driver can be cast back
    // to it.
    driver = static_cast<FakeDriver*>(wrapper->driver());
  }

  LONG Find(const char16_t* name) {
    BSTR text = SysAllocString(name);
    // -2 marks "not written", distinct from the -1 a method not found gives.
    LONG index = -2;
    // The HRESULT is ignored; callers only look at the index.
    extender->FindMethod(text, &index);
    SysFreeString(text);
    return index;
  }

  ComPtr<IUnknown> unknown;
  ComPtr<IInitDone> initDone;
  ComPtr<ILanguageExtender> extender;
  ComPtr<ILocale> locale;
  PexoProWrapper* wrapper = nullptr;
  FakeDriver* driver = nullptr;
};

TEST_F(WrapperTest, AnswersItsThreeInterfacesUnderOneIdentity) {
  EXPECT_NE(driver->memory, nullptr) << "the memory manager is attached when the wrapper is made";
  for (IUnknown* iface : {static_cast<IUnknown*>(initDone.get()), static_cast<IUnknown*>(extender.get()),
                          static_cast<IUnknown*>(locale.get())}) {
    ComPtr<IUnknown> identity;
    ASSERT_EQ(iface->QueryInterface(IID_IUnknown, identity.out()), S_OK);
    // COM identity is tested by comparing IUnknown pointers: all three interfaces must give the
    // same one.
    EXPECT_EQ(identity.get(), unknown.get()) << "every interface leads to the controlling object";
  }
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(initDone->QueryInterface(IID_IDispatch, dispatch.out()), S_OK);
  ComPtr<IDispatch> com;
  EXPECT_EQ(unknown->QueryInterface(kInterfaceId, com.out()), S_OK) << "the class's dispatch interface ICom";
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(u"Anything");
  // A failed lookup of an arbitrary name shows the dispatch interface offers no members.
  EXPECT_TRUE(FAILED(com->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) << "ICom has no members";

  for (const GUID* refused : {&IID_IPropertyLink, &IID_ISpecifyPropertyPages, &IID_IClassFactory}) {
    // Set to a non-null value so the test can see QueryInterface clear it.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(unknown->QueryInterface(*refused, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr) << "the out pointer is cleared first";
    out = reinterpret_cast<void*>(0x1);
    // The wrapper's own queryInterface must refuse the same interfaces as the controlling object.
    EXPECT_EQ(wrapper->queryInterface(*refused, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
}

TEST(WrapperLifetime, ReferenceCountsGoBackToZeroAndTheDriverWithThem) {
  const long before = ModuleCount::Current();
  IClassFactory* factory = nullptr;
  {
    // Once this block ends, the factory is reached only through the IClassFactory pointer from
    // QueryInterface, and that reference must be its last.
    auto* made = new ClassFactory(*ComFactoryList::Instance().Find(kClassId));
    ASSERT_EQ(made->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  }
  IUnknown* unknown = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // Each CreateInstance makes a new driver, so last is the one owned by the object just made.
  FakeDriver* driver = FakeDriver::last;
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(ModuleCount::Current(), before + 2) << "the factory and the object";
  void* outer = nullptr;
  // A non-null outer unknown asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(unknown, IID_IUnknown, &outer), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyLink, &outer), E_NOINTERFACE);
  EXPECT_EQ(outer, nullptr);
  EXPECT_EQ(ModuleCount::Current(), before + 2) << "a refused interface leaves no object behind";
  // Release returning 0 shows the reference from QueryInterface was the only one left.
  EXPECT_EQ(factory->Release(), 0u);

  IInitDone* initDone = nullptr;
  ILanguageExtender* extender = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IInitDone, reinterpret_cast<void**>(&initDone)), S_OK);
  ASSERT_EQ(unknown->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&extender)), S_OK);
  // unknown, initDone and extender hold one reference each on one shared count, 3 in all, so
  // AddRef gives 4.
  EXPECT_EQ(initDone->AddRef(), 4u) << "the wrapper counts on the controlling object";
  EXPECT_EQ(extender->Release(), 3u);
  EXPECT_EQ(initDone->Release(), 2u);
  // The count falls 4, 3, 2, 1; the one left is held by unknown.
  EXPECT_EQ(initDone->Release(), 1u);
  EXPECT_EQ(ModuleCount::Current(), before + 1) << "the object is alive while a reference is held";
  // Taken before the final release, so the driver's deletion can be measured as one fewer.
  const int drivers = FakeDriver::alive;
  EXPECT_EQ(unknown->Release(), 0u);
  EXPECT_EQ(ModuleCount::Current(), before) << "the last release deletes the object";
  EXPECT_EQ(FakeDriver::alive, drivers - 1) << "and with it the wrapper and its driver";
  EXPECT_EQ(ModuleCount::Current(), before);
}

TEST_F(WrapperTest, InitTakesTheErrorLogAndSetsRussianDoneReleasesIt) {
  TestConnection connection(true);
  // Init hands the driver the wrapper's own connection object, not the host's, then sets the
  // locale.
  EXPECT_EQ(initDone->Init(&connection), S_OK);
  EXPECT_EQ(driver->connection, &wrapper->connection()) << "the driver gets the wrapper's connection";
  EXPECT_EQ(connection.references.load(), 1u) << "one reference: the error log";
  ASSERT_EQ(driver->locales.size(), 1u);
  EXPECT_EQ(driver->locales[0], u"rus");
  EXPECT_EQ(initDone->Done(), S_OK);
  // Done gives back the error log taken by Init.
  EXPECT_EQ(connection.references.load(), 0u);
  EXPECT_EQ(wrapper->connection().errorLog(), nullptr);
  EXPECT_EQ(driver->calls.back(), "Done");

  ASSERT_EQ(initDone->Init(&connection), S_OK);
  // Repeating Init with the same connection must not take a second reference.
  ASSERT_EQ(initDone->Init(&connection), S_OK);
  EXPECT_EQ(connection.references.load(), 1u) << "a second Init keeps one reference, not two";
  TestConnection other(true);
  // Switching to another connection releases the log taken from the first one.
  ASSERT_EQ(initDone->Init(&other), S_OK);
  EXPECT_EQ(connection.references.load(), 0u) << "the log of the earlier connection goes back";
  EXPECT_EQ(other.references.load(), 1u);
  initDone->Done();
  EXPECT_EQ(other.references.load(), 0u);
}

TEST_F(WrapperTest, InitRefusedByTheDriverAnswersOneAndSetsNoLocale) {
  driver->initAnswer = false;
  TestConnection connection(true);
  // A refusal by the driver becomes S_FALSE, and the locale is not set.
  EXPECT_EQ(initDone->Init(&connection), S_FALSE);
  EXPECT_TRUE(driver->locales.empty());
  EXPECT_EQ(initDone->Done(), S_OK);
  EXPECT_EQ(connection.references.load(), 0u);
}

TEST_F(WrapperTest, ReportErrorReachesTheHostsErrorLog) {
  TestConnection connection(true);
  ASSERT_EQ(initDone->Init(&connection), S_OK);
  // Called through the connection the driver received, as a driver would, with a nonzero status
  // code 77.
  EXPECT_TRUE(driver->connection->ReportError(1002, u"mPosQuvo", u"Несовпадение типов", 77));
  ASSERT_EQ(connection.reports.size(), 1u);
  const TestConnection::Report& r = connection.reports[0];
  // The property field reaches the log empty.
  EXPECT_EQ(r.property, u"");
  EXPECT_EQ(r.code, 1002);
  EXPECT_EQ(r.source, u"mPosQuvo");
  EXPECT_EQ(r.description, u"Несовпадение типов");
  EXPECT_EQ(r.scode, 0) << "the status code is not passed on";
  EXPECT_TRUE(connection.otherFieldsEmpty);
  initDone->Done();
  // After Done the connection refuses reports, and the log keeps only the earlier one.
  EXPECT_FALSE(driver->connection->ReportError(1002, u"mPosQuvo", u"after Done", 0))
      << "after Done there is no log to report to";
  EXPECT_EQ(connection.reports.size(), 1u);
}

TEST_F(WrapperTest, ConnectionWithoutErrorLog) {
  TestConnection connection(false);
  // A TestConnection made with false offers no error log.
  EXPECT_EQ(initDone->Init(&connection), S_OK) << "no error log is no failure";
  EXPECT_EQ(wrapper->connection().errorLog(), nullptr);
  EXPECT_FALSE(driver->connection->ReportError(1002, u"mPosQuvo", u"nowhere", 0));
  EXPECT_EQ(connection.references.load(), 0u);
  EXPECT_EQ(initDone->Done(), S_OK);
  EXPECT_EQ(connection.references.load(), 0u) << "Done releases nothing";
  EXPECT_EQ(initDone->Init(nullptr), S_OK) << "nor does a missing connection fail";
}

TEST_F(WrapperTest, ConnectionSlotsGiveTheirFixedAnswers) {
  // Slots are addressed by number through CallSlot; each listed one must give the constant answer
  // checked below.
  IAddInDefBase* c = const_cast<AddInIface*>(&wrapper->connection());
  using hostcli::CallSlot;
  using hostcli::Slot;
  for (int slot : {2, 3, 4, 7, 9, 12, 13}) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE((CallSlot<bool>(c, Slot(slot))));
  }
  // Slot 5 takes one HostLong argument and still answers true.
  EXPECT_TRUE((CallSlot<bool, HostLong>(c, Slot(5), 100)));
  for (int slot : {6, 11, 14}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ((CallSlot<HostLong>(c, Slot(slot))), 0);
  }
  // The void slots give no answer, so they are only called.
  CallSlot<void>(c, Slot(8));
  CallSlot<void>(c, Slot(10));
}

TEST_F(WrapperTest, GetInfoPutsTheText2000IntoElementZero) {
  Params info(1);
  // The element starts as the integer 7 to show GetInfo replaces its type with a text.
  info.SetI4(0, 7);
  EXPECT_EQ(initDone->GetInfo(info.get()), S_OK);
  EXPECT_EQ(info[0].vt, VT_BSTR);
  EXPECT_EQ(info.Text(0), u"2000");
  // A null array is refused with E_POINTER.
  EXPECT_EQ(initDone->GetInfo(nullptr), E_POINTER);
}

TEST_F(WrapperTest, TableAndPropertyOperationsAnswerTheirHresults) {
  LONG n = -1;
  EXPECT_EQ(extender->GetNProps(&n), S_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(extender->GetNMethods(&n), S_OK);
  EXPECT_EQ(n, 24);
  EXPECT_EQ(extender->GetNParams(15, &n), S_OK);
  EXPECT_EQ(n, 7);

  BSTR name = SysAllocString(u"SlipWidth");
  EXPECT_EQ(extender->FindProp(name, &n), S_OK);
  EXPECT_EQ(n, 1);
  SysFreeString(name);
  name = SysAllocString(u"slipwidth");
  // Lookup is case-sensitive; a property not found maps to S_FALSE, while a method not found below
  // keeps S_OK.
  EXPECT_EQ(extender->FindProp(name, &n), S_FALSE) << "a property not found answers 1";
  EXPECT_EQ(n, -1);
  EXPECT_EQ(extender->FindMethod(name, &n), S_OK) << "a method not found answers 0";
  EXPECT_EQ(n, -1);
  SysFreeString(name);
  EXPECT_EQ(Find(u"ОплатитьПлатежнойКартой"), 15);

  BSTR text = nullptr;
  // With alias 1 the Russian name of property 1 comes back as a BSTR the test must free.
  EXPECT_EQ(extender->GetPropName(1, 1, &text), S_FALSE) << "GetPropName answers 1 even when it names one";
  EXPECT_EQ(std::u16string(text), u"ШиринаЧека");
  SysFreeString(text);
  EXPECT_EQ(extender->GetMethodName(15, 0, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"PayByPaymentCard");
  SysFreeString(text);
  EXPECT_EQ(extender->RegisterExtensionAs(&text), S_OK);
  EXPECT_EQ(std::u16string(text), u"FakeDriver");
  SysFreeString(text);

  // Starts at 7, so each call must overwrite it.
  BOOL flag = 7;
  EXPECT_EQ(extender->IsPropReadable(0, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(extender->IsPropWritable(0, &flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(extender->HasRetVal(15, &flag), S_FALSE) << "HasRetVal answers 1 always";
  EXPECT_EQ(flag, 1);

  Var def;
  def.vt = VT_I4;
  def.lVal = 99;
  // The driver empties its record and answers false; the wrapper then leaves the host's variant
  // alone and returns S_FALSE.
  EXPECT_EQ(extender->GetParamDefValue(15, 0, &def), S_FALSE);
  EXPECT_EQ(def.vt, VT_I4);
  EXPECT_EQ(def.lVal, 99) << "the host's variant is left as it was";
  driver->paramDefAnswer = true;
  EXPECT_EQ(extender->GetParamDefValue(15, 0, &def), S_OK);
  // With paramDefAnswer set, the driver's integer 5 reaches the host's variant.
  EXPECT_EQ(def.lVal, 5);

  Var value;
  EXPECT_EQ(extender->GetPropVal(0, &value), S_OK);
  EXPECT_EQ(value.text(), u"cashier@example.ru");
  driver->propValAnswer = false;
  Var untouched;
  untouched.vt = VT_I4;
  untouched.lVal = 3;
  // On a false answer the wrapper keeps the old value 3, though the driver wrote 40 into its own
  // record first.
  EXPECT_EQ(extender->GetPropVal(1, &untouched), S_FALSE);
  EXPECT_EQ(untouched.lVal, 3);

  Var newValue;
  Var::Text(&newValue, u"32");
  // The text "32" reaches the driver as a wide-text record.
  EXPECT_EQ(extender->SetPropVal(1, &newValue), S_FALSE) << "SetPropVal answers 1 always";
  EXPECT_EQ(driver->propSet.vt, VariantWideText);
  EXPECT_EQ(driver->propSetText, u"32");
  // No value at all is refused like the other null pointers, and the driver
  // is not asked (it used to set a text property to "").
  EXPECT_EQ(extender->SetPropVal(1, nullptr), E_POINTER);
  EXPECT_EQ(driver->propSetText, u"32");
  EXPECT_EQ(driver->propSet.vt, VariantWideText);
  // Zero shows that each block handed out for the names, the registered name and the property
  // values above was freed.
  EXPECT_EQ(wrapper->memory().LiveBlocks(), 0u) << "every name and value block went back";
}

TEST_F(WrapperTest, CallAsFuncWritesEveryElementBack) {
  Params p(7);
  p.SetText(0, u"{device}");
  p[1].vt = VT_I2;
  p[1].iVal = 12;
  p[2].vt = VT_R4;
  p[2].fltVal = 10.5f;
  p[3].vt = VT_BOOL;
  p[3].boolVal = VARIANT_TRUE;
  p[4].vt = VT_UI1;
  p[4].bVal = 9;
  // An empty text checks that a zero-length BSTR still comes back as VT_BSTR.
  p.SetText(5, u"");
  p[6].vt = VT_DATE;  // not converted: empty in, empty back
  Var result;
  // Seven elements in the array give the driver a count of 7.
  EXPECT_EQ(extender->CallAsFunc(15, &result, p.get()), S_OK);
  EXPECT_EQ(driver->calls.back(), "CallAsFunc 15");
  EXPECT_EQ(driver->lastCount, 7);
  EXPECT_EQ(driver->textsSeen[0], u"{device}");
  EXPECT_EQ(driver->paramsSeen[1].vt, VariantInt32);
  EXPECT_EQ(driver->paramsSeen[2].vt, VariantFloat64);
  EXPECT_EQ(driver->paramsSeen[3].vt, VariantBool);
  // The low byte of VARIANT_TRUE is nonzero, so it becomes true.
  EXPECT_EQ(driver->paramsSeen[3].valueArea[0], 1) << "VARIANT_TRUE reaches the driver as true";
  EXPECT_EQ(driver->paramsSeen[6].vt, VariantEmpty);

  EXPECT_EQ(p.Text(0), u"{device}");
  // Parameter 1 went in as the VT_I2 12.
  EXPECT_EQ(p[1].vt, VT_BSTR) << "the driver's text replaced the integer";
  EXPECT_EQ(p.Text(1), u"written");
  EXPECT_EQ(p[2].vt, VT_R8) << "VT_R4 comes back as VT_R8";
  EXPECT_EQ(p[2].dblVal, 10.5);
  EXPECT_EQ(p[3].vt, VT_BOOL);
  EXPECT_EQ(p[3].boolVal, 1) << "true comes back as 1";
  EXPECT_EQ(p[4].vt, VT_I4) << "VT_UI1 comes back as VT_I4";
  EXPECT_EQ(p[4].lVal, 9);
  EXPECT_EQ(p[5].vt, VT_BSTR);
  EXPECT_EQ(p[6].vt, VT_EMPTY);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(wrapper->memory().LiveBlocks(), 0u) << "the driver's texts went back after conversion";

  driver->callAnswer = false;
  driver->resultBool = false;
  Var failed;
  // callAnswer false maps to S_FALSE, but the result is still written as a boolean false.
  EXPECT_EQ(extender->CallAsFunc(15, &failed, p.get()), S_FALSE) << "the driver's false answer is 1";
  EXPECT_EQ(failed.vt, VT_BOOL);
  EXPECT_EQ(failed.boolVal, 0);
}

TEST_F(WrapperTest, CallAsProcConvertsAndWritesBackWithoutAResult) {
  Params p(2);
  p[0].vt = VT_I2;
  p[0].iVal = -3;
  p.SetText(1, u"in");
  // Method 4 is not one the fake names; the index is forwarded as it is.
  EXPECT_EQ(extender->CallAsProc(4, p.get()), S_OK);
  EXPECT_EQ(driver->calls.back(), "CallAsProc 4");
  // -3 reaches the driver as a 32-bit integer and comes back as VT_I4.
  EXPECT_EQ(p[0].vt, VT_I4);
  EXPECT_EQ(p[0].lVal, -3);
  // The text "in" is replaced by the driver's writeText.
  EXPECT_EQ(p.Text(1), u"written");
  driver->callAnswer = false;
  EXPECT_EQ(extender->CallAsProc(4, p.get()), S_FALSE);
}

TEST_F(WrapperTest, ParameterCountComesFromTheUpperBound) {
  Params none(0);
  Var result;
  // A zero-element array gives a count of 0.
  EXPECT_EQ(extender->CallAsFunc(5, &result, none.get()), S_OK);
  EXPECT_EQ(driver->lastCount, 0);
  SAFEARRAY* missing = nullptr;
  // A pointer to a null array is read as no parameters.
  EXPECT_EQ(extender->CallAsFunc(5, &result, &missing), S_OK) << "no array: no parameters";
  EXPECT_EQ(driver->lastCount, 0);
  // So is a null pointer in place of the array.
  EXPECT_EQ(extender->CallAsProc(5, nullptr), S_OK);
  EXPECT_EQ(driver->lastCount, 0);
  Params three(3);
  EXPECT_EQ(extender->CallAsFunc(5, &result, three.get()), S_OK);
  // The count 3 comes from the bounds of a three-element array.
  EXPECT_EQ(driver->lastCount, 3);
}

TEST_F(WrapperTest, ReportDuringACallReachesTheLog) {
  TestConnection connection(true);
  ASSERT_EQ(initDone->Init(&connection), S_OK);
  // The fake then reports through its connection in the middle of Run.
  driver->reportDuringCall = true;
  Params p(1);
  Var result;
  EXPECT_EQ(extender->CallAsFunc(15, &result, p.get()), S_OK);
  ASSERT_EQ(connection.reports.size(), 1u);
  EXPECT_EQ(connection.reports[0].code, 1002);
  // Done releases the error log while connection is still in scope.
  initDone->Done();
}

TEST_F(WrapperTest, SetLocaleForwardsTheText) {
  BSTR text = SysAllocString(u"en_US");
  EXPECT_EQ(locale->SetLocale(text), S_OK);
  SysFreeString(text);
  ASSERT_EQ(driver->locales.size(), 1u);
  // The text reaches the driver unchanged.
  EXPECT_EQ(driver->locales[0], u"en_US");
}

TEST(ComFactory, SetUpRegistersTheClassPointerTypeAndTheAddInIdentifier) {
  const ComClass* cls = ComFactoryList::Instance().Find(kClassId);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->name(), "Com");
  // The pointer type name must be known to Qt's meta-type system.
  EXPECT_NE(QMetaType::type("Com*"), QMetaType::UnknownType);
  // An interface identifier is not a class identifier, so the factory list finds nothing for it.
  EXPECT_EQ(ComFactoryList::Instance().Find(IID_IInitDone), nullptr);
  host::RegistryStore registry;
  // Reads the registry file named by the environment variable RegistryFolder set.
  ASSERT_TRUE(registry.Load());
  std::string value;
  ASSERT_TRUE(registry.ReadValue("HKEY_CLASSES_ROOT\\AddIn.mPosQuvo", "", &value));
  EXPECT_EQ(value, "mPosQuvo");
  ASSERT_TRUE(registry.ReadValue("HKEY_CLASSES_ROOT\\AddIn.mPosQuvo\\Clsid", "", &value));
  // The class identifier, written in braces in registry form, matches kClassId.
  EXPECT_EQ(value, "{0B73D30E-B95D-4B66-909A-0949746EB110}");
}

TEST(WrapperMemoryManager, GivesBackOnlyItsOwnBlocks) {
  MemoryManager memory;
  void* block = nullptr;
  ASSERT_TRUE(memory.AllocateBlock(&block, 10));
  EXPECT_EQ(memory.LiveBlocks(), 1u);
  int foreign = 0;
  void* other = &foreign;
  // FreeBlock clears the caller's pointer even for a block it did not hand out, but the live count
  // stays the same.
  memory.FreeBlock(&other);  // not one of ours: left alone
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(memory.LiveBlocks(), 1u);
  memory.FreeBlock(&block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(memory.LiveBlocks(), 0u);
  // A null out pointer is refused.
  EXPECT_FALSE(memory.AllocateBlock(nullptr, 4));
}

}  // namespace
}  // namespace mposcom
