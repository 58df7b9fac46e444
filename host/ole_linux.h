// A small OLE layer for Linux, where the platform has none: the types and
// runtime calls that the COM add-in contract needs (GUID, HRESULT, BSTR,
// VARIANT, SAFEARRAY of VARIANT, IUnknown, IDispatch, IClassFactory,
// IErrorLog, EXCEPINFO), laid out as on 64-bit Windows. Not for Windows.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling-convention words of the platform's declarations; nothing here.
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE

using HRESULT = int32_t;
using SCODE = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using SHORT = int16_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using DISPID = LONG;
using LCID = DWORD;

// Sixteen bytes, as in the platform's GUID; Data4 holds the last eight bytes in the order they are
// printed.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Compares field by field; the struct has no padding, so this matches a byte comparison.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
inline bool IsEqualIID(const GUID& a, const GUID& b) { return a == b; }

// Failure codes have the top bit set, so they are negative as HRESULT, which is what SUCCEEDED and
// FAILED test.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
// S_FALSE counts as success.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  // VT_ARRAY and VT_BYREF are flags combined with a base type, not types of their own.
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

// VARIANT_TRUE is -1, with all bits set, not 1.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct IUnknown;
struct IDispatch;

// An 8-byte header of type code and three reserved words, then a union whose largest member, the
// record's two pointers, is 16 bytes: 24 bytes in all.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int64_t llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    double date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
static_assert(sizeof(VARIANT) == 24, "VARIANT as on 64-bit Windows");
using VARIANTARG = VARIANT;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// rgsabound has room for one bound, which matches the one-dimensional arrays this layer creates.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  // By the COM convention, a callback that the receiver may call to fill in the other fields
  // later.
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// By the COM convention, rgvarg holds the arguments last first, and the DISPIDs of the named
// arguments pair with the first cNamedArgs of them.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  ULONG cArgs;
  ULONG cNamedArgs;
};

struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

struct ITypeInfo;

// The slot order QueryInterface, AddRef, Release gives the table its COM layout; with no virtual
// destructor, these are slots 0 to 2 under g++ as well.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

// Its four methods follow as slots 3 to 6.
struct IDispatch : public IUnknown {
  virtual HRESULT GetTypeInfoCount(unsigned int* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(unsigned int iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, unsigned int cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, unsigned int* puArgErr) = 0;
};

struct IClassFactory : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct IErrorLog : public IUnknown {
  virtual HRESULT AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {3127CA40-446E-11CE-8135-00AA004BB851}
constexpr IID IID_IErrorLog = {0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
// {B196B28B-BAB4-101A-B69C-00AA00341D07}
constexpr IID IID_ISpecifyPropertyPages = {0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// OLE strings: a 32-bit byte count before the characters, a zero after.
BSTR SysAllocString(const OLECHAR* text);
// A null text gives zero-filled characters of the requested length.
BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length);
void SysFreeString(BSTR text);
// Returns characters, not bytes: the stored count halved.
unsigned int SysStringLen(BSTR text);

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// A deep copy: texts are duplicated and interfaces AddRef'd, after the destination's old value is
// cleared.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// One-dimensional arrays of VARIANT (the only kind the contract uses).
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
// Clears every element, then frees the storage and the descriptor; a null array returns S_OK.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// The value is a VARIANT* that receives a copy the caller owns; an index outside the bounds gives
// DISP_E_BADINDEX.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
// Dimensions are numbered from 1, and only 1 is accepted.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned int dimension, LONG* bound);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned int dimension, LONG* bound);

// A zero size still gives a one-byte block.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" <-> GUID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// Writes upper-case digits and returns 39 with the zero counted, or 0 when size is under 39.
int StringFromGUID2(const GUID& guid, OLECHAR* buffer, int size);
