// The emulator through the host's COM path: registration, creation from the
// programmatic identifier, the interfaces, the method and property tables,
// calls with safe arrays, the error box and the property page.
#include <windows.h>
#include <olectl.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "acquiring_contract.h"
#include "button_presser.h"
#include "com_component.h"
#include "com_support.h"
#include "equipment_errors.h"
#include "resource.h"
#include "tls_slots_kept.h"

namespace emulator::testing {
namespace {

// The variable exists only so that registration runs at static initialisation. gtest then sets up
// the apartment and registers the server before any test, and tears it down after all of them.
const ::testing::Environment* const kCom = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

TEST(ComServer, RegistrationWritesAndUnregistrationRemovesTheKeys) {
  const std::u16string clsid = u"CLSID\\{4EAE0AAF-B74E-45E6-9EEA-A49549DCA238}";
  const std::u16string page = u"CLSID\\{0BCC5A4F-FD5B-4864-A11F-005DCA44E308}";
  // Unregistering first lets the test see the keys removed. The test then registers again, which
  // leaves the server registered for the tests that follow.
  ASSERT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  EXPECT_EQ(RegistryText(u"AddIn.a_emulpos83\\CLSID", nullptr), "<missing>");
  EXPECT_EQ(RegistryText(clsid + u"\\InprocServer32", nullptr), "<missing>");
  EXPECT_EQ(RegistryText(page + u"\\InprocServer32", nullptr), "<missing>");
  CLSID id{};
  // With the ProgID key gone, the programmatic identifier no longer resolves.
  EXPECT_NE(CLSIDFromProgID(L"AddIn.a_emulpos83", &id), S_OK);

  ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
  EXPECT_EQ(RegistryText(u"AddIn.a_emulpos83\\CLSID", nullptr), "{4EAE0AAF-B74E-45E6-9EEA-A49549DCA238}");
  EXPECT_EQ(RegistryText(u"AddIn.a_emulpos83", nullptr), "V7 AddIn 2.0");
  EXPECT_EQ(RegistryText(clsid, nullptr), "V7 AddIn 2.0");
  EXPECT_EQ(RegistryText(clsid + u"\\ProgID", nullptr), "AddIn.a_emulpos83");
  // The Apartment model matches the single-threaded apartment that ComEnvironment enters.
  EXPECT_EQ(RegistryText(clsid + u"\\InprocServer32", u"ThreadingModel"), "Apartment");
  EXPECT_EQ(RegistryText(page + u"\\InprocServer32", u"ThreadingModel"), "Apartment");
  std::string server = RegistryText(clsid + u"\\InprocServer32", nullptr);
  // The path is lowercased and only its file name is searched, so the folder and the letter case
  // of the registered path do not matter.
  std::transform(server.begin(), server.end(), server.begin(), ::tolower);
  EXPECT_NE(server.find("a_emulpos83.dll"), std::string::npos) << server;
  EXPECT_EQ(CLSIDFromProgID(L"AddIn.a_emulpos83", &id), S_OK);
  EXPECT_TRUE(IsEqualCLSID(id, CLSID_AddInObject));
}

TEST(ComServer, EveryCreationGivesANewObject) {
  AddIn a, b;
  ASSERT_NE(a.init(), nullptr);
  ASSERT_NE(b.init(), nullptr);
  // Two creations must give two distinct IInitDone addresses. The casts to void* compare raw
  // pointers.
  EXPECT_NE(static_cast<void*>(a.init()), static_cast<void*>(b.init()));
}

TEST(AddInObject, AnswersItsInterfacesAndRefusesILocale) {
  AddIn a;
  struct Row { const char* name; IID iid; HRESULT expected; } rows[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"IInitDone", IID_IInitDone, S_OK},
      {"ILanguageExtender", IID_ILanguageExtender, S_OK},
      {"IPropertyLink", IID_IPropertyLink, S_OK},
      {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages, S_OK},
      {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK},
      {"ILocale", IID_ILocale, E_NOINTERFACE},
      {"IPersist", IID_IPersist, E_NOINTERFACE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IUnknown* p = nullptr;
    EXPECT_EQ(a.init()->QueryInterface(r.iid, reinterpret_cast<void**>(&p)), r.expected);
    // Only a returned interface is released, so each successful row gives back the reference it
    // took.
    if (p) p->Release();
  }
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(a.init()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  UINT count = 0;
  // IDispatch is answered, but type information and name lookup are not implemented. Calls go
  // through ILanguageExtender instead.
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"Open");
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), E_NOTIMPL);
  dispatch->Release();
}

TEST(AddInObject, InitGetInfoAndExtensionName) {
  AddIn a;
  LONG n = -1;
  a.ext()->GetNMethods(&n);
  // Before Init the object reports no methods and no properties.
  EXPECT_EQ(n, 0);
  a.ext()->GetNProps(&n);
  EXPECT_EQ(n, 0);

  EXPECT_EQ(a.Init(), S_OK);
  ASSERT_EQ(a.component().connection().queueDepths.size(), 1u);
  EXPECT_EQ(a.component().connection().queueDepths[0], 100);
  ParamArray info({OleValue()});
  EXPECT_EQ(a.init()->GetInfo(info.address()), S_OK);
  EXPECT_EQ(info.at(0).type(), VT_BSTR);
  // GetInfo fills the single element with a BSTR, not a number.
  EXPECT_EQ(TextOf(info.at(0)), "2000");
  BSTR name = nullptr;
  EXPECT_EQ(a.ext()->RegisterExtensionAs(&name), S_OK);
  EXPECT_EQ(host::ToUtf8(emulator::platform::FromWide(name)), "a_emulpos83");
  SysFreeString(name);
  // SetLocale accepts a null name and answers S_OK.
  EXPECT_EQ(a.ext()->SetLocale(nullptr), S_OK);
  // The event queue and the window support are kept until Done, the
  // connection itself only during Init.
  EXPECT_EQ(a.component().connection().references(), 2);
  a.Done();
  EXPECT_EQ(a.component().connection().references(), 0);
}

TEST(AddInObject, MethodTableFindsRussianNamesAndTheEmulatorsOwnSpellings) {
  AddIn a;
  a.Init();
  LONG n = 0;
  a.ext()->GetNMethods(&n);
  // Each contract method must be found by its Russian name, with the contract's parameter count
  // and a return value.
  EXPECT_EQ(n, 20);
  for (int i = 0; i < host::kContractMethodCount; ++i) {
    const host::ContractMethod& m = host::kContractMethods[i];
    SCOPED_TRACE(host::ToUtf8(m.russianName));
    const LONG index = a.Find(m.russianName);
    ASSERT_GE(index, 0);
    LONG params = -1;
    EXPECT_EQ(a.ext()->GetNParams(index, &params), S_OK);
    EXPECT_EQ(params, m.paramCount);
    BOOL ret = 0;
    EXPECT_EQ(a.ext()->HasRetVal(index, &ret), S_OK);
    EXPECT_EQ(ret, 1);
  }
  // These English spellings are not in the table, so Find answers -1 for them.
  for (const char16_t* english : {u"ReturnPaymentByPaymentCard", u"AuthorisationByPaymentCard",
                                  u"AuthConfirmationByPaymentCard", u"CancelAuthorisationByPaymentCard",
                                  u"EmergencyReversal", u"Settlement"}) {
    SCOPED_TRACE(host::ToUtf8(english));
    EXPECT_EQ(a.Find(english), -1);
  }
  // Lookup ignores case: the all-lowercase name still finds row 2.
  EXPECT_EQ(a.Find(u"getdescription"), 2);
  EXPECT_EQ(a.Find(u"PayByPaymentCard"), 11);
  EXPECT_EQ(a.Find(u"CancelAuthorisationByPaymentCard)"), a.Find(u"ОтменитьПреавторизациюПоПлатежнойКарте"));

  BSTR name = nullptr;
  // Alias 1 gives the English name and alias 0 the Russian one; row 2's Russian name is checked
  // next.
  EXPECT_EQ(a.ext()->GetMethodName(0, 1, &name), S_OK);
  EXPECT_EQ(host::ToUtf8(emulator::platform::FromWide(name)), "ShowSettingsDlg");
  SysFreeString(name);
  name = nullptr;
  EXPECT_EQ(a.ext()->GetMethodName(2, 0, &name), S_OK);
  EXPECT_EQ(host::ToUtf8(emulator::platform::FromWide(name)), "ПолучитьОписание");
  SysFreeString(name);
  // An index equal to the count is out of range and answers 1, S_FALSE's value. Index -1 at
  // GetNParams does the same.
  EXPECT_EQ(a.ext()->GetMethodName(n, 0, &name), 1);
  LONG params = 0;
  EXPECT_EQ(a.ext()->GetNParams(-1, &params), 1);

  // def starts as VT_I4 5 so the test can see it cleared. No parameter has a default, even at an
  // index out of range.
  VARIANT def;
  def.vt = VT_I4;
  def.lVal = 5;
  EXPECT_EQ(a.ext()->GetParamDefValue(99, 99, &def), S_OK);
  EXPECT_EQ(def.vt, VT_EMPTY);
}

TEST(AddInObject, PropertiesAreTheSettingRows) {
  AddIn a;
  a.Init();
  BSTR b = SysAllocString(L"кодвалюты");
  LONG index = -2;
  a.ext()->FindProp(b, &index);
  SysFreeString(b);
  // The property name lookup ignores case as well; row 0 is CurrencyCode, whose value starts as
  // "643".
  EXPECT_EQ(index, 0);
  BSTR name = nullptr;
  EXPECT_EQ(a.ext()->GetPropName(0, 1, &name), S_OK);
  EXPECT_EQ(host::ToUtf8(emulator::platform::FromWide(name)), "CurrencyCode");
  SysFreeString(name);
  OleValue value;
  EXPECT_EQ(a.ext()->GetPropVal(0, value.put()), S_OK);
  EXPECT_EQ(TextOf(value), "643");
  // SetPropVal stores what it is given, with no type check.
  OleValue number = OleValue::Int(978);
  EXPECT_EQ(a.ext()->SetPropVal(0, const_cast<VARIANT*>(&number.get())), S_OK);
  OleValue back;
  a.ext()->GetPropVal(0, back.put());
  EXPECT_EQ(back.type(), VT_I4);
  EXPECT_EQ(back.get().lVal, 978);
  LONG props = 0;
  a.ext()->GetNProps(&props);
  OleValue bad;
  // Reading one past the last property answers 1 and leaves the value empty.
  EXPECT_EQ(a.ext()->GetPropVal(props, bad.put()), 1);
  EXPECT_EQ(bad.type(), VT_EMPTY);
  EXPECT_EQ(a.ext()->SetPropVal(-1, const_cast<VARIANT*>(&number.get())), 1);
  // flag starts at 7 to show that IsPropReadable answers S_OK without writing it.
  BOOL flag = 7;
  EXPECT_EQ(a.ext()->IsPropReadable(0, &flag), S_OK);
  EXPECT_EQ(flag, 7);
}

TEST(AddInObject, SevenElementCallLeavesInOnlyElementsAlone) {
  AddIn a;
  a.Init();
  // A cancellation reads device, amount, receipt number, RRN and code, and
  // writes back only the card number and the slip.
  Outcome o = a.Call(u"ОтменитьПлатежПоПлатежнойКарте",
                     {OleValue::Text(u"dev"), OleValue::Text(u"4276123456789012"), OleValue::Int(15),
                      OleValue::Text(u"r1"), OleValue::Text(u"not a number"), OleValue::Text(u"a1"),
                      OleValue::Int(9)});
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.result.type(), VT_BOOL);
  EXPECT_FALSE(o.result.get().boolVal);
  ASSERT_EQ(o.params.size(), 7u);
  EXPECT_EQ(TextOf(o.params[0]), "dev");
  // The card element is rewritten as empty text, replacing the number passed in.
  EXPECT_EQ(o.params[1].type(), VT_BSTR);
  EXPECT_EQ(TextOf(o.params[1]), "");
  EXPECT_EQ(o.params[2].type(), VT_I4);
  EXPECT_EQ(o.params[2].get().lVal, 15);
  EXPECT_EQ(TextOf(o.params[3]), "r1");
  // The text that is not a number comes back unchanged, since the call only reads it.
  EXPECT_EQ(TextOf(o.params[4]), "not a number");
  EXPECT_EQ(TextOf(o.params[5]), "a1");
  // The slip element comes back as a BSTR, replacing the integer 9.
  EXPECT_EQ(o.params[6].type(), VT_BSTR);
  // The failed cancellation leaves 4007 and its text as the last error.
  Outcome e = a.Call(u"GetLastError", {OleValue()});
  EXPECT_EQ(e.result.type(), VT_I4);
  EXPECT_EQ(e.result.get().lVal, 4007);
  EXPECT_EQ(TextOf(e.params[0]), "Транзакция не найдена");
}

TEST(AddInObject, MissingPositionsReadAsEmptyAndAreNotWritten) {
  AddIn a;
  a.Init();
  // With two elements, GetDescription fills both and the missing positions are not touched.
  Outcome d = a.Call(u"GetDescription", {OleValue(), OleValue()});
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(TextOf(d.params[0]), "Земво-Теллун: Эмулятор эквайринг-терминала");
  EXPECT_EQ(TextOf(d.params[1]), "Драйвер эмулятора эквайринг-терминала \"Земво:Совместимо\"");
  // SetParameter with one element: the value reads as empty and nothing changes.
  Outcome s = a.Call(u"SetParameter", {OleValue::Text(u"CurrencyCode")});
  EXPECT_TRUE(s.ok());
  OleValue value;
  a.ext()->GetPropVal(0, value.put());
  EXPECT_EQ(TextOf(value), "643");
  // No array at all.
  OleValue result;
  SAFEARRAY* none = nullptr;
  // A null SAFEARRAY pointer counts as no elements, and the call still answers S_OK.
  EXPECT_EQ(a.ext()->CallAsFunc(a.Find(u"GetDescription"), result.put(), &none), S_OK);
}

TEST(AddInObject, BadIndexAnswersOneAndLeavesTheResult) {
  AddIn a;
  a.Init();
  LONG n = 0;
  a.ext()->GetNMethods(&n);
  // -1 and n are both outside the table.
  for (LONG index : {-1L, n}) {
    SCOPED_TRACE(index);
    Outcome o;
    o.result = OleValue::Int(42);
    ParamArray p({});
    o.hr = a.ext()->CallAsFunc(index, o.result.put(), p.address());
    EXPECT_EQ(o.hr, 1);
    // The preset 42 shows that a rejected call leaves the result variant untouched.
    EXPECT_EQ(o.result.get().lVal, 42);
    EXPECT_EQ(a.ext()->CallAsProc(index, p.address()), 1);
  }
}

TEST(AddInObject, VersionGetLastErrorAndBooleans) {
  AddIn a;
  a.Init();
  Outcome v = a.Call(u"ПолучитьНомерВерсии", {});
  EXPECT_EQ(v.result.type(), VT_BSTR);
  EXPECT_EQ(TextOf(v.result), "1.0.0.1");
  // Seven empty elements are all GetDescription fills. Element 3 receives 2002 and element 2 the
  // equipment type text.
  Outcome d = a.Call(u"GetDescription", std::vector<OleValue>(7));
  EXPECT_EQ(d.result.type(), VT_BOOL);
  EXPECT_EQ(d.params[3].get().lVal, 2002);
  EXPECT_EQ(TextOf(d.params[2]), "ЭквайринговыйТерминал");
  // With no failed call yet, the last error is 0 with the text "Нет ошибок".
  Outcome e = a.Call(u"ПолучитьОшибку", {OleValue()});
  EXPECT_EQ(e.result.get().lVal, 0);
  EXPECT_EQ(TextOf(e.params[0]), "Нет ошибок");
  Outcome slip = a.Call(u"ПечатьКвитанцийНаТерминале", {});
  EXPECT_EQ(slip.result.type(), VT_BOOL);
  EXPECT_FALSE(slip.result.get().boolVal);
  // The unknown action "X" fails and leaves 1003 as the last error.
  Outcome actions = a.Call(u"ВыполнитьДополнительноеДействие", {OleValue::Text(u"X")});
  EXPECT_FALSE(actions.ok());
  EXPECT_EQ(a.Call(u"GetLastError", {OleValue()}).result.get().lVal, 1003);
}

TEST(AddInObject, AByReferenceValueIsCopiedNotKeptAsAPointer) {
  AddIn a;
  a.Init();
  LONG number = 32;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_I4;
  // plVal points into the test's own stack.
  byRef.plVal = &number;
  EXPECT_EQ(a.ext()->SetPropVal(1, &byRef), S_OK);
  // Reading back 32 after this change proves the value was copied at the call.
  number = 99;  // the host's memory changes after the call
  OleValue back;
  a.ext()->GetPropVal(1, back.put());
  EXPECT_EQ(back.type(), VT_I4);
  EXPECT_EQ(back.get().lVal, 32);

  BSTR text = SysAllocString(L"978");
  byRef.vt = VT_BYREF | VT_BSTR;
  byRef.pbstrVal = &text;
  EXPECT_EQ(a.ext()->SetPropVal(0, &byRef), S_OK);
  // Freeing the host's BSTR before the read shows that the object kept its own copy of the text.
  SysFreeString(text);  // the host frees its text
  text = nullptr;
  a.ext()->GetPropVal(0, back.put());
  EXPECT_EQ(back.type(), VT_BSTR);
  EXPECT_EQ(TextOf(back), "978");

  VARIANT inner = OleValue::Bool(true).get();
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = &inner;
  EXPECT_EQ(a.ext()->SetPropVal(2, &byRef), S_OK);
  // Changing the inner variant after the call must not change what property 2 holds.
  inner.boolVal = VARIANT_FALSE;
  a.ext()->GetPropVal(2, back.put());
  EXPECT_EQ(back.type(), VT_BOOL);
  EXPECT_TRUE(back.get().boolVal);
}

// The error texts and operation names are the library's string table.
TEST(ComServer, TextsAreStringResourcesOfTheLibrary) {
  // Loaded as a data file, the library's resources can be read without running its entry point.
  HMODULE module = LoadLibraryExW(platform::AsWide(LibraryPath()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  auto text = [&](unsigned id) {
    wchar_t buffer[256] = {};
    // LoadStringW returns the character count, or 0 when there is no such string. The lambda then
    // returns empty text, which the check at 702 catches.
    const int n = LoadStringW(module, id, buffer, 256);
    return host::ToUtf8(emulator::platform::FromWide(buffer, n > 0 ? n : 0));
  };
  size_t count = 0;
  const EquipmentErrorRow* rows = EquipmentErrorRows(&count);
  ASSERT_EQ(count, 77u);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].code);
    // Each equipment error row's text must equal the string resource under its textId.
    EXPECT_EQ(text(rows[i].textId), host::ToUtf8(GetEquipmentErrorDescription(rows[i].code, u"", u"")));
    EXPECT_FALSE(text(rows[i].textId).empty());
  }
  // Row 0 is the no-error text.
  EXPECT_EQ(text(rows[0].textId), "Нет ошибок");
  EXPECT_EQ(text(kOpPayment), "ОПЛАТА");
  EXPECT_EQ(text(kOpEmergencyReversal), "АВАРИЙНАЯ ОТМЕНА");
  EXPECT_EQ(text(kOpUnknown), "НЕИЗВЕСТНАЯ ОПЕРАЦИЯ");
  FreeLibrary(module);
}

TEST(AddInObject, FailureInsideAHandlerShowsTheErrorBox) {
  AddIn a;
  a.Init();
  auto presser = hostcli::MakeButtonPresser();
  // The presser is armed before the call, because the error box appears during the call and must
  // be answered and recorded.
  presser->Arm("OK", "a_emulpos83");
  Outcome o = a.Call(u"PayByPaymentCard", {OleValue::Text(u"0"), OleValue::Text(u"4276"),
                                           OleValue::Text(u"abc"), OleValue(), OleValue(), OleValue(),
                                           OleValue()});
  const auto seen = presser->Disarm();
  // A failure inside a handler answers 1 and leaves the result empty. The card element keeps what
  // the host passed in.
  EXPECT_EQ(o.hr, 1);
  EXPECT_EQ(o.result.type(), VT_EMPTY);
  EXPECT_EQ(TextOf(o.params[1]), "4276");
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_FALSE(seen[0].texts.empty());
  // The last text of the box names the method and the conversion message for the amount "abc".
  EXPECT_EQ(seen[0].texts.back(),
            "EXCEPTION\r\nMethod: PayByPaymentCard\r\nMessage: 'abc' is not a valid Currency value");
}

TEST(AddInObject, PropertyLinkAndPages) {
  AddIn a;
  IPropertyLink* link = nullptr;
  ASSERT_EQ(a.init()->QueryInterface(IID_IPropertyLink, reinterpret_cast<void**>(&link)), S_OK);
  bool cap = true;
  EXPECT_EQ(link->CapSettingsDlg(&cap), 1);  // no driver yet
  EXPECT_FALSE(cap);
  a.Init();
  cap = true;
  // After Init the call succeeds, but the emulator still offers no settings dialog, and
  // ChangeSettings answers 1.
  EXPECT_EQ(link->CapSettingsDlg(&cap), S_OK);
  EXPECT_FALSE(cap);
  EXPECT_EQ(link->ChangeSettings(), 1);
  link->Release();

  ISpecifyPropertyPages* pages = nullptr;
  ASSERT_EQ(a.init()->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
  CAUUID list{};
  EXPECT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_TRUE(IsEqualGUID(list.pElems[0], CLSID_PropPage));
  // The page list was allocated by GetPages, and the caller frees it with CoTaskMemFree.
  CoTaskMemFree(list.pElems);
  pages->Release();
}

// Reads at most 511 characters of a control's text.
std::string DialogText(HWND dialog, int id) {
  wchar_t buf[512] = {};
  GetDlgItemTextW(dialog, id, buf, 512);
  return host::ToUtf8(emulator::platform::FromWide(buf));
}

TEST(PropertyPage, IsCreatedAndShownWithItsTexts) {
  AddIn a;
  a.Init();
  IPropertyPage* page = nullptr;
  // The page is created directly from its class, apart from the add-in object, and then given that
  // object with SetObjects.
  ASSERT_EQ(CoCreateInstance(CLSID_PropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                             reinterpret_cast<void**>(&page)),
            S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(host::ToUtf8(emulator::platform::FromWide(info.pszTitle)),
            "Земво-Теллун: Эмулятор эквайринг-терминала");
  EXPECT_EQ(info.size.cx, 424);
  EXPECT_EQ(info.size.cy, 240);
  // The title string belongs to the caller, who frees it with CoTaskMemFree.
  CoTaskMemFree(info.pszTitle);

  // A plain STATIC window stands in for the property sheet that hosts the page.
  HWND host = CreateWindowExW(0, L"STATIC", L"property sheet", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600,
                              400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  IUnknown* object = a.init();
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  RECT rect{0, 0, 424, 240};
  ASSERT_EQ(page->Activate(host, &rect, FALSE), S_OK);
  // Activate creates the page's dialog as the first child of the host window.
  HWND dialog = GetWindow(host, GW_CHILD);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(DialogText(dialog, IDC_LBVERSION), "1.0.0.1");
  EXPECT_EQ(DialogText(dialog, IDC_LBDESCRIPTION), "Драйвер эмулятора эквайринг-терминала \"Земво:Совместимо\"");
  EXPECT_EQ(DialogText(dialog, IDC_LABEL1), "Продукт:");
  EXPECT_EQ(DialogText(dialog, IDC_LABEL2), "Версия:");
  EXPECT_EQ(DialogText(dialog, IDC_LBLWEBSITE), "WEB:");
  EXPECT_EQ(DialogText(dialog, IDC_LBLSUPPORT), "Email:");
  EXPECT_EQ(DialogText(dialog, IDC_LBLADDRESS).rfind("тел/факс.: ", 0), 0u);
  EXPECT_EQ(DialogText(dialog, IDC_BTNSETTINGS), "Настройки");
  // The settings button stays hidden because the add-in object reports no settings dialog.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_BTNSETTINGS)));
  // With nothing edited, the page reports itself clean.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Deactivate(), S_OK);
  // SetObjects with none makes the page let go of the object before it is released.
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
  page->Release();
  DestroyWindow(host);
}

// An edited object that offers a settings dialog.
class SettingsObject final : public IPropertyLink {
 public:
  int changes = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyLink)) {
      *object = static_cast<IPropertyLink*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack. AddRef and Release return fixed counts and never delete
  // it, so it must outlive the page's use of it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ChangeSettings() override {
    ++changes;
    return S_OK;
  }
  // Answering true is what makes the page show its settings button.
  HRESULT STDMETHODCALLTYPE CapSettingsDlg(bool* value) override {
    *value = true;
    return S_OK;
  }
};

TEST(PropertyPage, SettingsButtonServesAnObjectWithASettingsDialog) {
  IPropertyPage* page = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_PropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                             reinterpret_cast<void**>(&page)),
            S_OK);
  HWND host = CreateWindowExW(0, L"STATIC", L"property sheet", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600,
                              400, nullptr, nullptr, nullptr, nullptr);
  SettingsObject object;
  IUnknown* objects[] = {&object};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  RECT rect{0, 0, 424, 240};
  ASSERT_EQ(page->Activate(host, &rect, FALSE), S_OK);
  HWND button = GetDlgItem(GetWindow(host, GW_CHILD), IDC_BTNSETTINGS);
  EXPECT_TRUE(IsWindowVisible(button));
  // BM_CLICK is sent synchronously, so by the next line the page has already forwarded the click
  // to ChangeSettings.
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(object.changes, 1);
  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->Release();
  DestroyWindow(host);
}

TEST(PropertyPage, ShowsInTheSystemPropertyFrame) {
  AddIn a;
  a.Init();
  auto presser = hostcli::MakeButtonPresser();
  // OleCreatePropertyFrame runs a modal frame, so the presser is armed before the call to close it
  // with OK.
  presser->Arm("OK", "");
  IUnknown* object = a.init();
  CLSID pageId = CLSID_PropPage;
  const HRESULT hr = OleCreatePropertyFrame(nullptr, 0, 0, L"a_emulpos83", 1, &object, 1, &pageId, 0, 0, nullptr);
  const auto seen = presser->Disarm();
  EXPECT_EQ(hr, S_OK);
  ASSERT_EQ(seen.size(), 1u);
  // Finding the version among the frame's texts shows the page was shown inside it.
  EXPECT_NE(std::find(seen[0].texts.begin(), seen[0].texts.end(), "1.0.0.1"), seen[0].texts.end());
}

// Every entry point the host reaches gives the host's floating-point settings
// back exactly, whatever they are (hostcli::kHostFpStates): the server's
// exports, its class factory, each interface method of the add-in object
// and of the property page, the object's last release. Calls that take a
// number (a float property stored, a float setting read) are among them.
// Under qemu (the 32-bit route here) nothing traps whatever is unmasked; the
// x86_64 twin runs the same calls natively under 64-bit Wine.
TEST(HostFpState, EveryEntryPointGivesTheHostsSettingsBack) {
  HMODULE module = LoadLibraryW(platform::AsWide(LibraryPath()));
  ASSERT_NE(module, nullptr);
  using Export = HRESULT(STDAPICALLTYPE*)();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
  using Install = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
  auto symbol = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
  const auto canUnload = reinterpret_cast<Export>(symbol("DllCanUnloadNow"));
  const auto registerServer = reinterpret_cast<Export>(symbol("DllRegisterServer"));
  const auto getClassObject = reinterpret_cast<GetClassObject>(symbol("DllGetClassObject"));
  const auto install = reinterpret_cast<Install>(symbol("DllInstall"));
  ASSERT_TRUE(canUnload && registerServer && getClassObject && install);
  HWND sheet = CreateWindowExW(0, L"STATIC", L"property sheet", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(sheet, nullptr);
  for (const hostcli::HostFpState& state : hostcli::kHostFpStates) {
    SCOPED_TRACE(state.name);
    // Each state gets a fresh object, destroyed by the last step, so every state covers the
    // object's whole life.
    auto addIn = std::make_unique<AddIn>();
    IClassFactory* factory = nullptr;
    IPropertyPage* page = nullptr;
    IPropertyLink* link = nullptr;
    ISpecifyPropertyPages* pages = nullptr;
    BSTR name = SysAllocString(L"ПолучитьОписание");
    BSTR prop = SysAllocString(L"LineLen");
    LONG index = -1, count = 0, lineLen = -1;
    OleValue amount = OleValue::Double(1.115);
    const std::vector<OleValue> describe(7);
    // The steps run in order because later ones use what earlier ones filled: factory, page,
    // index, lineLen, link and pages.
    struct Step {
      const char* name;
      std::function<void()> call;
    } steps[] = {
        {"DllCanUnloadNow", [&] { canUnload(); }},
        {"DllRegisterServer", [&] { EXPECT_EQ(registerServer(), S_OK); }},
        {"DllInstall", [&] { EXPECT_EQ(install(TRUE, nullptr), S_OK); }},
        {"DllGetClassObject",
         [&] {
           EXPECT_EQ(getClassObject(CLSID_PropPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
         }},
        {"CreateInstance",
         [&] {
           ASSERT_NE(factory, nullptr);
           EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
         }},
        {"Init", [&] { EXPECT_EQ(addIn->Init(), S_OK); }},
        {"GetNMethods", [&] { addIn->ext()->GetNMethods(&count); }},
        {"FindMethod", [&] { addIn->ext()->FindMethod(name, &index); }},
        {"GetNParams", [&] { addIn->ext()->GetNParams(index, &count); }},
        {"CallAsFunc", [&] { EXPECT_TRUE(addIn->CallIndex(index, describe).ok()); }},
        {"CallAsProc",
         [&] {
           ParamArray params(describe);
           EXPECT_EQ(addIn->ext()->CallAsProc(index, params.address()), S_OK);
         }},
        {"FindProp", [&] { addIn->ext()->FindProp(prop, &lineLen); }},
        {"SetPropVal with a float",
         [&] { EXPECT_EQ(addIn->ext()->SetPropVal(lineLen, const_cast<VARIANT*>(&amount.get())), S_OK); }},
        {"GetPropVal",
         [&] {
           OleValue back;
           EXPECT_EQ(addIn->ext()->GetPropVal(lineLen, back.put()), S_OK);
         }},
        {"CallAsFunc reading a float",
         [&] { addIn->Call(u"SetParameter", {OleValue::Text(u"LineLen"), OleValue::Double(32.5)}); }},
        {"CapSettingsDlg",
         [&] {
           ASSERT_EQ(addIn->init()->QueryInterface(IID_IPropertyLink, reinterpret_cast<void**>(&link)), S_OK);
           bool cap = true;
           link->CapSettingsDlg(&cap);
         }},
        {"ChangeSettings", [&] { link->ChangeSettings(); }},
        {"GetPages",
         [&] {
           ASSERT_EQ(addIn->init()->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)),
                     S_OK);
           CAUUID list{};
           EXPECT_EQ(pages->GetPages(&list), S_OK);
           CoTaskMemFree(list.pElems);
         }},
        {"page SetObjects",
         [&] {
           IUnknown* object = addIn->init();
           EXPECT_EQ(page->SetObjects(1, &object), S_OK);
         }},
        {"page Activate",
         [&] {
           RECT rect{0, 0, 424, 240};
           EXPECT_EQ(page->Activate(sheet, &rect, FALSE), S_OK);
         }},
        {"page GetPageInfo",
         [&] {
           PROPPAGEINFO info{};
           EXPECT_EQ(page->GetPageInfo(&info), S_OK);
           CoTaskMemFree(info.pszTitle);
         }},
        {"page Deactivate", [&] { page->Deactivate(); }},
        {"page SetObjects none", [&] { page->SetObjects(0, nullptr); }},
        {"page Release", [&] { page->Release(); }},
        {"Release of the interfaces", [&] {
           link->Release();
           pages->Release();
           factory->Release();
         }},
        {"Done", [&] { addIn->Done(); }},
        {"the object's last Release", [&] { addIn.reset(); }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      // UnderHostFpState runs the step under the state's control settings and returns the settings
      // seen afterwards. They must read back the same as the ones set.
      const host::FpControl after = hostcli::UnderHostFpState(state.control, step.call);
      EXPECT_EQ(FpStateText(after), FpStateText(state.control));
    }
    SysFreeString(name);
    SysFreeString(prop);
  }
  // One sheet window serves every state; the module is freed only after all steps of all states.
  DestroyWindow(sheet);
  FreeLibrary(module);
}

}  // namespace
}  // namespace emulator::testing

namespace emulator::testing {
namespace {

// The host creates the add-in for a session and releases it after; once COM
// frees the unused server, the library is unloaded. 50 such rounds leave
// every thread-local slot free.
TEST(HostStandIn, LoadingTheServerAgainAndAgainKeepsNoSlot) {
  // TlsSlotsKeptBy runs the body 50 times, and the count it returns must be 0.
  const long kept = hostcli::TlsSlotsKeptBy(50, [] {
    std::string error;
    auto c = hostcli::OpenComComponent(hostcli::ExecutableFolder() + "a_emulpos83.dll", u"AddIn.a_emulpos83",
                                       &error);
    ASSERT_NE(c, nullptr) << error;
    ASSERT_TRUE(c->Init());
    c->Done();
    // The component is released before COM frees unused servers, because a server with a live
    // object is not unloaded.
    c.reset();
    // COM keeps a server it loaded until it is asked to free the unused ones
    // (the first call marks the server, the second frees it).
    CoFreeUnusedLibrariesEx(0, 0);
    CoFreeUnusedLibrariesEx(0, 0);
    // A null module handle shows the library really was unloaded in this round.
    EXPECT_EQ(GetModuleHandleW(L"a_emulpos83.dll"), nullptr);
  });
  EXPECT_EQ(kept, 0);
}

// A slot that the library's own code freed while loaded may since be the
// host's: unloading the library leaves it the host's.
TEST(HostStandIn, UnloadingTheServerLeavesTheHostsSlotsAlone) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string error;
    auto c = hostcli::OpenComComponent(hostcli::ExecutableFolder() + "a_emulpos83.dll", u"AddIn.a_emulpos83",
                                       &error);
    ASSERT_NE(c, nullptr) << error;
    ASSERT_TRUE(c->Init());
    // The test takes this slot while the library is loaded, so the unload below must leave it
    // allocated.
    const DWORD mine = TlsAlloc();
    ASSERT_NE(mine, TLS_OUT_OF_INDEXES);
    c->Done();
    c.reset();
    CoFreeUnusedLibrariesEx(0, 0);
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_EQ(GetModuleHandleW(L"a_emulpos83.dll"), nullptr);
    const DWORD next = TlsAlloc();
    // If the unload had freed the test's slot, TlsAlloc could hand the same index back.
    EXPECT_NE(next, mine);
    // Both slots are freed so that later rounds and tests start with the same free slots.
    if (next != TLS_OUT_OF_INDEXES) TlsFree(next);
    TlsFree(mine);
  }
}

TEST(HostStandIn, OpensTheEmulatorThroughItsComPath) {
  std::string error;
  auto c = hostcli::OpenComComponent(hostcli::ExecutableFolder() + "a_emulpos83.dll", u"AddIn.a_emulpos83", &error);
  ASSERT_NE(c, nullptr) << error;
  ASSERT_TRUE(c->Init());
  EXPECT_EQ(c->Info(), "2000");
  EXPECT_EQ(host::ToUtf8(c->ExtensionName()), "a_emulpos83");
  const auto methods = c->Methods();
  ASSERT_EQ(methods.size(), 20u);
  EXPECT_EQ(host::ToUtf8(methods[0].englishName), "ShowSettingsDlg");
  EXPECT_EQ(host::ToUtf8(methods[0].russianName), "ShowSettingsDlg");  // the row's name for either alias
  EXPECT_EQ(host::ToUtf8(methods[2].englishName), "ПолучитьОписание");
  const auto props = c->Properties();
  // There are four properties, the first being CurrencyCode.
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(host::ToUtf8(props[0].englishName), "CurrencyCode");
  // Seven empty values, as in GetDescription's own test, must answer true and fill element 2 with
  // the equipment type.
  hostcli::CallOutcome o = c->Call(u"ПолучитьОписание", std::vector<hostcli::Value>(7));
  EXPECT_TRUE(o.called);
  EXPECT_EQ(o.result.kind, hostcli::Value::Kind::Bool);
  EXPECT_TRUE(o.result.boolean);
  EXPECT_EQ(host::ToUtf8(o.params[2].text), "ЭквайринговыйТерминал");
  hostcli::CallOutcome e = c->Call(u"ПолучитьОшибку", {hostcli::Value::Empty()});
  EXPECT_EQ(e.result.integer, 0);
  EXPECT_EQ(host::ToUtf8(e.params[0].text), "Нет ошибок");
  c->Done();
}

}  // namespace
}  // namespace emulator::testing
