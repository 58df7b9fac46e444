// The host's COM add-in interfaces: what a COM component implements
// (IInitDone, ILanguageExtender, ILocale, IPropertyLink) and what the host's
// connection offers (IAsyncEvent, IExtWndsSupport), with their identifiers.
// Operations are in table order behind IUnknown's three.
#pragma once

#include "ole.h"

#if defined(_WIN32)
#define HOST_COM_METHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#else
#define HOST_COM_METHOD(name) virtual HRESULT name
#endif

// {AB634001-F13D-11D0-A459-004095E1DAEA}
constexpr GUID IID_IInitDone = {0xAB634001, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
// {AB634003-F13D-11D0-A459-004095E1DAEA}
constexpr GUID IID_ILanguageExtender = {0xAB634003, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
// {AB634004-F13D-11D0-A459-004095E1DAEA}
constexpr GUID IID_IAsyncEvent = {0xAB634004, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
// {E88A191E-8F52-4261-9FAE-FF7AA84F5D7E}
constexpr GUID IID_ILocale = {0xE88A191E, 0x8F52, 0x4261, {0x9F, 0xAE, 0xFF, 0x7A, 0xA8, 0x4F, 0x5D, 0x7E}};
// {EFE19EA0-09E4-11D2-A601-008048DA00DE}
constexpr GUID IID_IExtWndsSupport = {0xEFE19EA0, 0x09E4, 0x11D2, {0xA6, 0x01, 0x00, 0x80, 0x48, 0xDA, 0x00, 0xDE}};
// {B59789E1-2E8B-11D1-A4E7-004095E1DAEA}
constexpr GUID IID_IPropertyLink = {0xB59789E1, 0x2E8B, 0x11D1, {0xA4, 0xE7, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};

// The component's start and end; GetInfo puts "2000" into element 0.
struct IInitDone : public IUnknown {
  HOST_COM_METHOD(Init)(IDispatch* pConnection) = 0;
  HOST_COM_METHOD(Done)() = 0;
  HOST_COM_METHOD(GetInfo)(SAFEARRAY** pInfo) = 0;
};

// The COM twin of the native language extender: the same sixteen operations.
// Indices are 0-based; -1 means "not found"; alias 0 English, 1 Russian.
struct ILanguageExtender : public IUnknown {
  HOST_COM_METHOD(RegisterExtensionAs)(BSTR* bstrExtensionName) = 0;
  HOST_COM_METHOD(GetNProps)(LONG* plProps) = 0;
  HOST_COM_METHOD(FindProp)(BSTR bstrPropName, LONG* plPropNum) = 0;
  HOST_COM_METHOD(GetPropName)(LONG lPropNum, LONG lPropAlias, BSTR* pbstrPropName) = 0;
  HOST_COM_METHOD(GetPropVal)(LONG lPropNum, VARIANT* pvarPropVal) = 0;
  HOST_COM_METHOD(SetPropVal)(LONG lPropNum, VARIANT* varPropVal) = 0;
  HOST_COM_METHOD(IsPropReadable)(LONG lPropNum, BOOL* pboolPropRead) = 0;
  HOST_COM_METHOD(IsPropWritable)(LONG lPropNum, BOOL* pboolPropWrite) = 0;
  HOST_COM_METHOD(GetNMethods)(LONG* plMethods) = 0;
  HOST_COM_METHOD(FindMethod)(BSTR bstrMethodName, LONG* plMethodNum) = 0;
  HOST_COM_METHOD(GetMethodName)(LONG lMethodNum, LONG lMethodAlias, BSTR* pbstrMethodName) = 0;
  HOST_COM_METHOD(GetNParams)(LONG lMethodNum, LONG* plParams) = 0;
  HOST_COM_METHOD(GetParamDefValue)(LONG lMethodNum, LONG lParamNum, VARIANT* pvarParamDefValue) = 0;
  HOST_COM_METHOD(HasRetVal)(LONG lMethodNum, BOOL* pboolRetValue) = 0;
  HOST_COM_METHOD(CallAsProc)(LONG lMethodNum, SAFEARRAY** paParams) = 0;
  HOST_COM_METHOD(CallAsFunc)(LONG lMethodNum, VARIANT* pvarRetValue, SAFEARRAY** paParams) = 0;
};

struct ILocale : public IUnknown {
  HOST_COM_METHOD(SetLocale)(BSTR bstrLocale) = 0;
};

// The property sheet's link to the component's settings dialog.
struct IPropertyLink : public IUnknown {
  HOST_COM_METHOD(ChangeSettings)() = 0;
  HOST_COM_METHOD(CapSettingsDlg)(bool* Value) = 0;
};

// Host side: the external-event queue. Operations 2 and 4 are called by no
// component and stand here only to keep the table whole.
struct IAsyncEvent : public IUnknown {
  HOST_COM_METHOD(SetEventQueueDepth)(LONG lDepth) = 0;
  HOST_COM_METHOD(AsyncEventSlot2)() = 0;
  HOST_COM_METHOD(RaiseExternalEvent)(BSTR bstrSource, BSTR bstrMessage, BSTR bstrData, LONG* pReserved) = 0;
  HOST_COM_METHOD(AsyncEventSlot4)() = 0;
};

// Host side: window support; no component calls its three operations.
struct IExtWndsSupport : public IUnknown {
  HOST_COM_METHOD(ExtWndsSlot1)() = 0;
  HOST_COM_METHOD(ExtWndsSlot2)() = 0;
  HOST_COM_METHOD(ExtWndsSlot3)() = 0;
};
