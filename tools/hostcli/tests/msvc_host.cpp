// A host as the platform's own compiler builds it: compiled by clang for the
// Windows MSVC ABI (no standard library), declaring the interfaces as plain
// C++ with virtual destructors, and driving a component through ordinary
// virtual calls. Linked into a mingw test; a shifted slot or a wrong calling
// convention on our side makes a check below fail or crash.

typedef unsigned short wchar;

// Mirrors the host's variant record. The 40-byte area pads the union so that vt lands at offset
// 44, and the static_assert pins the whole record at 48 bytes, the stride of the parameter array
// passed to CallAsFunc.
struct HostVariant {
  union {
    int i;
    double d;
    bool b;
    struct {
      wchar* text;
      unsigned length;
    } s;
    unsigned char area[40];
  };
  unsigned unused40;
  unsigned short vt;
  unsigned short unused46;
};
static_assert(sizeof(HostVariant) == 48, "layout");

// Each interface begins with a virtual destructor, which under this ABI takes slot 0 as one
// deleting entry. AllocateBlock and FreeBlock therefore sit at slots 1 and 2.
class IMemoryManager {
 public:
  virtual ~IMemoryManager() {}
  virtual bool AllocateBlock(void** block, unsigned long size) = 0;
  virtual void FreeBlock(void** block) = 0;
};

// S2 to S4 keep SetEventQueueDepth at slot 5, counted after the destructor, and S6 to S14 hold the
// entries that follow it in the table.
class IAddInDefBase {
 public:
  virtual ~IAddInDefBase() {}
  virtual bool ReportError(unsigned short code, const wchar* source, const wchar* description, long status) = 0;
  virtual bool S2() = 0;
  virtual bool S3() = 0;
  virtual bool S4() = 0;
  virtual bool SetEventQueueDepth(long depth) = 0;
  virtual long S6() = 0;
  virtual bool S7() = 0;
  virtual void S8() = 0;
  virtual bool S9() = 0;
  virtual void S10() = 0;
  virtual long S11() = 0;
  virtual bool S12() = 0;
  virtual bool S13() = 0;
  virtual long S14() = 0;
};

// Declaration order sets the slot order: Init at 1, setMemManager at 2, GetInfo at 3 and Done at
// 4.
class IInitDoneBase {
 public:
  virtual ~IInitDoneBase() {}
  virtual bool Init(void* connection) = 0;
  virtual bool setMemManager(void* memory) = 0;
  virtual long GetInfo() = 0;
  virtual void Done() = 0;
};

// A component built elsewhere indexes these sixteen operations by position after the destructor,
// so a reordering here shows up as a failed check in msvc_host_drive.
class ILanguageExtenderBase {
 public:
  virtual ~ILanguageExtenderBase() {}
  virtual bool RegisterExtensionAs(wchar** name) = 0;
  virtual long GetNProps() = 0;
  virtual long FindProp(const wchar* name) = 0;
  virtual const wchar* GetPropName(long prop, long alias) = 0;
  virtual bool GetPropVal(long prop, HostVariant* value) = 0;
  virtual bool SetPropVal(long prop, HostVariant* value) = 0;
  virtual bool IsPropReadable(long prop) = 0;
  virtual bool IsPropWritable(long prop) = 0;
  virtual long GetNMethods() = 0;
  virtual long FindMethod(const wchar* name) = 0;
  virtual const wchar* GetMethodName(long method, long alias) = 0;
  virtual long GetNParams(long method) = 0;
  virtual bool GetParamDefValue(long method, long param, HostVariant* value) = 0;
  virtual bool HasRetVal(long method) = 0;
  virtual bool CallAsProc(long method, HostVariant* params, long count) = 0;
  virtual bool CallAsFunc(long method, HostVariant* result, HostVariant* params, long count) = 0;
};

class LocaleBase {
 public:
  virtual ~LocaleBase() {}
  virtual void SetLocale(const wchar* locale) = 0;
};

// IInitDoneBase is the first base, so its table pointer starts the object. The other two bases
// follow with table pointers of their own.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
 public:
  virtual ~IComponentBase() {}
};

// Blocks come from the mingw side, which tracks them.
extern "C" void* msvc_host_alloc(unsigned long size);
extern "C" void msvc_host_free(void* block);

// No standard library is linked, yet the deleting destructors of Memory and Connection still refer
// to operator delete, and the abstract tables refer to _purecall. These definitions satisfy the
// linker. Both objects live on the stack, so no heap block reaches them.
void operator delete(void*) noexcept {}
void operator delete(void*, __SIZE_TYPE__) noexcept {}
extern "C" int _purecall() { return 0; }
// An MSVC-ABI object that uses floating point, as params[2].d below does, must define _fltused.
extern "C" int _fltused = 0;

namespace {

// Each request goes to msvc_host_alloc, which records the block on the mingw side. lastSize lets
// the driver check the byte count of the last text the component asked for.
class Memory : public IMemoryManager {
 public:
  ~Memory() override {}
  bool AllocateBlock(void** block, unsigned long size) override {
    *block = msvc_host_alloc(size);
    ++allocations;
    lastSize = size;
    return *block != 0;
  }
  void FreeBlock(void** block) override {
    msvc_host_free(*block);
    *block = 0;
  }
  int allocations = 0;
  unsigned long lastSize = 0;
};

class Connection : public IAddInDefBase {
 public:
  ~Connection() override {}
  bool ReportError(unsigned short, const wchar*, const wchar*, long) override { return true; }
  bool S2() override { return true; }
  bool S3() override { return true; }
  bool S4() override { return true; }
  // Records the requested depth and always accepts it.
  bool SetEventQueueDepth(long depth) override {
    lastDepth = depth;
    return true;
  }
  long S6() override { return 0; }
  bool S7() override { return true; }
  void S8() override {}
  bool S9() override { return true; }
  void S10() override {}
  long S11() override { return 0; }
  bool S12() override { return true; }
  bool S13() override { return true; }
  long S14() override { return 0; }
  long lastDepth = 0;
};

// Compares a wide host string with an ASCII literal one character at a time. The cast to unsigned
// char keeps bytes above 127 from turning negative, and a null string never matches. The final
// test requires a to end exactly where b does, so "GetVersionX" does not match "GetVersion".
bool Same(const wchar* a, const char* b) {
  if (!a) return false;
  int i = 0;
  for (; b[i]; ++i)
    if (a[i] != static_cast<unsigned char>(b[i])) return false;
  return a[i] == 0;
}

// These are brace lists because wchar here is unsigned short, which a u"" literal of char16_t
// cannot initialise.
const wchar kSettlement[] = {'S', 'e', 't', 't', 'l', 'e', 'm', 'e', 'n', 't', 0};
const wchar kValue[] = {'V', 'a', 'l', 'u', 'e', 0};
const wchar kRu[] = {'r', 'u', 0};

}  // namespace

// Drives the component; answers 0 when every check passed, else the number
// of the first check that failed.
extern "C" int msvc_host_drive(IComponentBase* component) {
  // Both objects must outlast every call the component makes into them, so they are declared
  // before the first call and end only at return, after Done.
  Memory memory;
  Connection connection;
  // The memory manager is handed over before Init, the same order the slot test uses. Each failed
  // step returns its own number.
  if (!component->setMemManager(&memory)) return 1;
  if (!component->Init(&connection)) return 2;
  if (component->GetInfo() != 2000) return 3;
  wchar* name = 0;
  if (!component->RegisterExtensionAs(&name) || !Same(name, "HostTestComponent")) return 4;
  // HostTestComponent has 17 characters. With the terminator and two bytes per character, the name
  // block must be 2 * 18 = 36 bytes.
  if (memory.lastSize != 2 * (17 + 1)) return 5;
  // The name block came from this host's memory, so the host frees it. If it were kept, the mingw
  // test's live-block set would not be empty.
  memory.FreeBlock(reinterpret_cast<void**>(&name));
  if (component->GetNMethods() != 19) return 6;
  long settlement = component->FindMethod(kSettlement);
  if (settlement != 17) return 7;
  if (component->GetNParams(settlement) != 2) return 8;
  // GetMethodName also hands back a block from the host's memory, which is freed after the
  // comparison.
  const wchar* methodName = component->GetMethodName(0, 0);
  if (!Same(methodName, "GetVersion")) return 9;
  memory.FreeBlock(reinterpret_cast<void**>(const_cast<wchar**>(&methodName)));
  if (component->FindProp(kValue) != 0) return 10;
  HostVariant v = {};
  v.vt = 3;
  v.i = 77;
  if (!component->SetPropVal(0, &v)) return 11;
  HostVariant back = {};
  if (!component->GetPropVal(0, &back) || back.vt != 3 || back.i != 77) return 12;
  if (!component->IsPropWritable(0) || component->IsPropWritable(1)) return 13;
  // Method 0 returns "1.0.0" in s with vt 22 and length 5, and that text block is again the host's
  // to free.
  HostVariant result = {};
  if (!component->CallAsFunc(0, &result, 0, 0) || result.vt != 22 || !Same(result.s.text, "1.0.0") ||
      result.s.length != 5)
    return 14;
  memory.FreeBlock(reinterpret_cast<void**>(&result.s.text));
  // There are seven parameters. Each starts as the two-character text in kRu, except index 2,
  // which becomes the number 10.5 tagged vt 5.
  HostVariant params[7] = {};
  for (int i = 0; i < 7; ++i) params[i].vt = 22, params[i].s.text = const_cast<wchar*>(kRu), params[i].s.length = 2;
  params[2].vt = 5;
  params[2].d = 10.5;
  // The component writes texts back into the parameters, and index 5 must come back as "123456".
  if (!component->CallAsFunc(10, &result, params, 7) || result.vt != 11 || !result.b) return 15;
  if (!Same(params[5].s.text, "123456")) return 16;
  // The loop treats index 0 as still holding kRu, a static array, and index 2 as a number. Every
  // other index must hold a block from msvc_host_alloc, or the mingw test's live-block check
  // fails.
  for (int i = 0; i < 7; ++i)
    if (i != 0 && i != 2) memory.FreeBlock(reinterpret_cast<void**>(&params[i].s.text));
  // SetLocale sits in the third base's table, so this call also checks the pointer adjustment to
  // LocaleBase.
  component->SetLocale(kRu);
  component->Done();
  return 0;
}

// Deletes the component the way such a host's compiler does: through the
// one destructor entry, slot 0, with the "free memory" flag.
extern "C" void msvc_host_delete(IComponentBase* component) { delete component; }
