// Stand-in for the bank's authorisation module holvexssl.dll: the fifteen
// functions the gateway driver binds, answering from a scenario file and
// logging every call. Test aid only; never shipped with the driver.
//
// Scenario: HOLVEX_SIM_SCENARIO names a file of key=value lines ('#' starts
// a comment; values take \n \r \t \\ escapes; the value <null> makes a text
// function answer null). Without the variable the file holvex-sim.scenario
// next to this library is read. It is re-read at every call, so a test may
// change it while the library stays loaded.
//   version, version_text           hxGetVersion, hxGetVersionDescription
//   info                            hxGetInfo
//   test_space, auth_support        0 or 1
//   answer[.<code>]                 hxAuthRequest ("<code> <text>"), per
//   result[.<code>]                 operation code (2nd request number) or
//   receipt[.<code>]                for every request
//   success_codes                   hxIsCodeSucessfull: codes meaning success
//   error_code                      hxGetLastError while no request has
//                                   been declined since the last approved
//                                   one (the module keeps one last error
//                                   for the process, whatever instance is
//                                   named, 0 included)
//   error.<code>, error             hxGetErrorDescription
//   rec_number                      hxDlgGetRecNumber
//   init_fail, release_fail         1: hxInitInstance 0 / hxReleaseInstance 0
//   missing                         functions left out of the export table
//                                   (read when the library loads)
//   fault                           <function>:crash, :throw (a C++
//                                   exception), :raise (another
//                                   compiler's C++ exception, 0xE06D7363) or
//                                   :handled (access violations the module
//                                   handles itself before answering as usual),
//                                   :stack-overflow (a local buffer larger than the stack) or
//                                   :breakpoint (an int3 instruction)
//   fp_control                      "<x87> <mxcsr>" in hexadecimal (e.g. 1372
//                                   1900): the floating-point control the
//                                   module's run time loads at load, at the
//                                   start of every function and at unload
// A receipt text may hold {amount}: the amount of the request (its third
// number, in kopecks) as "<units>.<kopecks>", so a slip shows what was asked.
// Hook: HolvexSimSetHook lets a test run code of its own at the start of
// every module function (for example a second call into the driver while
// this one is running), with the function's name.
// Log: HOLVEX_SIM_LOG, else holvex-sim.log next to this library; one line a
// call, fields separated by tabs: function, arguments..., "->", result. A
// field's line feeds, carriage returns, tabs and backslashes are written as
// \n, \r, \t and \\, so one call is always one line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "escaped_text.h"
#include "foreign_fp_control.h"
#include "handled_fault.h"
#include "runtime_unload.h"

#define HX_EXPORT extern "C" __declspec(dllexport)
#define HX_API __cdecl

namespace {

using holvex_sim::Escape;
using holvex_sim::Unescape;

HMODULE g_self = nullptr;

// The stand-in's files, through the wide calls: the narrow code page
// cannot hold every folder's name.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_self, path, MAX_PATH);
  std::wstring p(path);
  const size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

std::wstring Environment(const wchar_t* name, const wchar_t* fallbackFile) {
  wchar_t value[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  if (n > 0 && n < MAX_PATH * 2) return value;
  return OwnFolder() + fallbackFile;
}

using Scenario = std::map<std::string, std::string>;

Scenario ReadScenario() {
  Scenario s;
  FILE* f = _wfopen(Environment(L"HOLVEX_SIM_SCENARIO", L"holvex-sim.scenario").c_str(), L"rb");
  if (f == nullptr) return s;
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
  std::fclose(f);
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    s[line.substr(0, eq)] = Unescape(line.substr(eq + 1));
  }
  return s;
}

using Hook = void (*)(const char* function, void* context);
Hook g_hook = nullptr;
void* g_hookContext = nullptr;

std::string Get(const Scenario& s, const std::string& key, const std::string& fallback = "") {
  auto it = s.find(key);
  return it == s.end() ? fallback : it->second;
}

// The start of every module function: the test's hook runs, then the
// scenario is read as it stands after it, and the module's floating-point
// control (fp_control) is loaded.
Scenario Enter(const char* function) {
  if (g_hook != nullptr) g_hook(function, g_hookContext);
  Scenario s = ReadScenario();
  LoadForeignFpControl(ParseForeignFpControl(Get(s, "fp_control")));
  return s;
}

void Log(const std::vector<std::string>& fields) {
  FILE* f = _wfopen(Environment(L"HOLVEX_SIM_LOG", L"holvex-sim.log").c_str(), L"ab");
  if (f == nullptr) return;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) std::fputc('\t', f);
    std::fputs(Escape(fields[i]).c_str(), f);
  }
  std::fputc('\n', f);
  std::fclose(f);
}

// A function whose local buffer is larger than the whole stack.
__attribute__((noinline)) int OverflowTheStack() {
  volatile char buffer[16 << 20];
  buffer[0] = 1;
  return buffer[0];
}

void MaybeFault(const Scenario& s, const char* function) {
  const std::string fault = Get(s, "fault");
  const std::string prefix = std::string(function) + ":";
  if (fault.compare(0, prefix.size(), prefix) != 0) return;
  Log({function, "fault", fault.substr(prefix.size())});
  const std::string kind = fault.substr(prefix.size());
  if (kind == "throw") throw std::runtime_error("stand-in module fault");
  // What a module built by another compiler raises for its own C++ throw.
  if (kind == "raise") RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  if (kind == "handled") {
    ProvokeHandledAccessViolations();
    return;
  }
  if (kind == "stack-overflow") OverflowTheStack();
  if (kind == "breakpoint") __asm__ volatile("int3");
  *static_cast<volatile int*>(nullptr) = 1;  // an access violation
}

struct Instance {
  std::string code = "";    // operation code of the last request
  std::string amount = "";  // its amount in kopecks, empty when it had none
};

int32_t g_nextInstance = 1;
// The module's last error: the code of the last declined request, -1 while
// the last request was approved (or none ran since the library loaded).
int32_t g_lastError = -1;
std::map<int32_t, Instance> g_instances;
// Texts returned to the driver stay valid until the same function runs again.
std::map<std::string, std::string> g_texts;

const char* Keep(const char* function, const std::string& value) {
  if (value == "<null>") return nullptr;
  return (g_texts[function] = value).c_str();
}

// Field n (from 0) of a request: numbers and texts separated by blanks.
std::string RequestField(const std::string& request, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    start = request.find(' ', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  const size_t end = request.find(' ', start);
  return request.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Kopecks as "<units>.<kopecks>": "10050" gives "100.50".
std::string AmountText(const std::string& kopecks) {
  if (kopecks.empty()) return "";
  const long long k = std::atoll(kopecks.c_str());
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", k < 0 ? "-" : "", std::llabs(k) / 100,
                std::llabs(k) % 100);
  return text;
}

// A constant, not a function-local static: the guard around such a static's
// first initialisation makes the thread library linked into this library
// take a thread-local slot, once per load.
constexpr char kAmountPlaceholder[] = "{amount}";

std::string WithAmount(std::string text, const std::string& kopecks) {
  const std::string amount = AmountText(kopecks);
  const size_t length = sizeof kAmountPlaceholder - 1;
  for (size_t at = text.find(kAmountPlaceholder); at != std::string::npos;
       at = text.find(kAmountPlaceholder, at + amount.size()))
    text.replace(at, length, amount);
  return text;
}

std::string ForCode(const Scenario& s, const std::string& key, const std::string& code,
                    const std::string& fallback) {
  auto it = s.find(key + "." + code);
  return it != s.end() ? it->second : Get(s, key, fallback);
}

bool SuccessCode(const Scenario& s, int32_t code) {
  const std::string list = "," + Get(s, "success_codes", "0") + ",";
  return list.find("," + std::to_string(code) + ",") != std::string::npos;
}

// Leaves the named functions out of this library's export table: each name
// gets a 0x01 appended, which keeps the table's sort order and makes the
// lookup by the real name fail.
void HideExports(const std::string& list) {
  if (list.empty()) return;
  static char renamed[16][64];
  int used = 0;
  auto* base = reinterpret_cast<BYTE*>(g_self);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
  const std::string padded = "," + list + ",";
  for (DWORD i = 0; i < exports->NumberOfNames && used < 16; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    if (padded.find("," + std::string(name) + ",") == std::string::npos) continue;
    std::snprintf(renamed[used], sizeof renamed[used], "%s\x01", name);
    DWORD old = 0;
    VirtualProtect(&names[i], sizeof(DWORD), PAGE_READWRITE, &old);
    names[i] = static_cast<DWORD>(reinterpret_cast<BYTE*>(renamed[used]) - base);
    VirtualProtect(&names[i], sizeof(DWORD), old, &old);
    ++used;
  }
}

std::string Int(int32_t v) { return std::to_string(v); }
std::string Shown(const char* text) { return text ? text : "<null>"; }

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_self = instance;
    const Scenario s = ReadScenario();
    HideExports(Get(s, "missing"));
    Log({"load", Get(s, "missing")});
    LoadForeignFpControl(ParseForeignFpControl(Get(s, "fp_control")));
  } else if (reason == DLL_PROCESS_DETACH) {
    Log({"unload"});
    if (reserved == nullptr) LoadForeignFpControl(ParseForeignFpControl(Get(ReadScenario(), "fp_control")));
  }
  host::ReleaseRunTimeAtUnload(reason, reserved);
  return TRUE;
}

// Sets the hook (null removes it); it stays while the library stays loaded.
HX_EXPORT void HX_API HolvexSimSetHook(Hook hook, void* context) {
  g_hook = hook;
  g_hookContext = context;
}

HX_EXPORT int32_t HX_API hxGetVersion() {
  const Scenario s = Enter("hxGetVersion");
  MaybeFault(s, "hxGetVersion");
  const int32_t v = std::atoi(Get(s, "version", "3050300").c_str());
  Log({"hxGetVersion", "->", Int(v)});
  return v;
}

HX_EXPORT const char* HX_API hxGetVersionDescription() {
  const Scenario s = Enter("hxGetVersionDescription");
  MaybeFault(s, "hxGetVersionDescription");
  const char* t = Keep("hxGetVersionDescription", Get(s, "version_text", "3.5.3.0"));
  Log({"hxGetVersionDescription", "->", Shown(t)});
  return t;
}

HX_EXPORT int32_t HX_API hxInitInstance(const char* cfgPath) {
  const Scenario s = Enter("hxInitInstance");
  MaybeFault(s, "hxInitInstance");
  int32_t handle = 0;
  if (Get(s, "init_fail") != "1") {
    handle = g_nextInstance++;
    g_instances[handle] = Instance{};
  }
  Log({"hxInitInstance", Shown(cfgPath), "->", Int(handle)});
  return handle;
}

HX_EXPORT int32_t HX_API hxUpdateInstance(int32_t instance, const char* option) {
  const Scenario s = Enter("hxUpdateInstance");
  MaybeFault(s, "hxUpdateInstance");
  Log({"hxUpdateInstance", Int(instance), Shown(option), "->", "1"});
  return 1;
}

HX_EXPORT const char* HX_API hxAuthRequest(int32_t instance, int32_t protocol, const char* request) {
  const Scenario s = Enter("hxAuthRequest");
  Log({"hxAuthRequest", Int(instance), Int(protocol), Shown(request)});
  MaybeFault(s, "hxAuthRequest");
  Instance& inst = g_instances[instance];
  const std::string text = request ? request : "";
  inst.code = RequestField(text, 1);
  inst.amount = RequestField(text, 2);
  const char* answer = Keep("hxAuthRequest", ForCode(s, "answer", inst.code, "0 OK"));
  const int32_t code = answer ? std::atoi(answer) : 0;
  g_lastError = answer == nullptr || SuccessCode(s, code) ? -1 : code;
  return answer;
}

HX_EXPORT const char* HX_API hxGetAuthResult(int32_t instance) {
  const Scenario s = Enter("hxGetAuthResult");
  MaybeFault(s, "hxGetAuthResult");
  const char* t = Keep("hxGetAuthResult", ForCode(s, "result", g_instances[instance].code, ""));
  Log({"hxGetAuthResult", Int(instance), "->", Shown(t)});
  return t;
}

HX_EXPORT const char* HX_API hxGetAuthReceipt(int32_t instance) {
  const Scenario s = Enter("hxGetAuthReceipt");
  MaybeFault(s, "hxGetAuthReceipt");
  const Instance& inst = g_instances[instance];
  const char* t =
      Keep("hxGetAuthReceipt", WithAmount(ForCode(s, "receipt", inst.code, ""), inst.amount));
  Log({"hxGetAuthReceipt", Int(instance), "->", Shown(t)});
  return t;
}

HX_EXPORT int32_t HX_API hxReleaseInstance(int32_t instance) {
  const Scenario s = Enter("hxReleaseInstance");
  MaybeFault(s, "hxReleaseInstance");
  int32_t ok = g_instances.count(instance) != 0 && Get(s, "release_fail") != "1";
  if (ok) g_instances.erase(instance);
  Log({"hxReleaseInstance", Int(instance), "->", Int(ok)});
  return ok;
}

HX_EXPORT int32_t HX_API hxGetLastError(int32_t instance) {
  const Scenario s = Enter("hxGetLastError");
  MaybeFault(s, "hxGetLastError");
  const int32_t code =
      g_lastError >= 0 ? g_lastError : std::atoi(Get(s, "error_code", "0").c_str());
  Log({"hxGetLastError", Int(instance), "->", Int(code)});
  return code;
}

HX_EXPORT const char* HX_API hxGetErrorDescription(int32_t code) {
  const Scenario s = Enter("hxGetErrorDescription");
  MaybeFault(s, "hxGetErrorDescription");
  const char* t = Keep("hxGetErrorDescription",
                       Get(s, "error." + Int(code), Get(s, "error", "error " + Int(code))));
  Log({"hxGetErrorDescription", Int(code), "->", Shown(t)});
  return t;
}

HX_EXPORT const char* HX_API hxGetInfo(int32_t instance) {
  const Scenario s = Enter("hxGetInfo");
  MaybeFault(s, "hxGetInfo");
  const char* t = Keep("hxGetInfo", Get(s, "info", "SIM01,#POS1#POS2"));
  Log({"hxGetInfo", Int(instance), "->", Shown(t)});
  return t;
}

HX_EXPORT int32_t HX_API hxIsTestSpace(int32_t instance) {
  const Scenario s = Enter("hxIsTestSpace");
  MaybeFault(s, "hxIsTestSpace");
  const int32_t v = Get(s, "test_space", "0") == "1";
  Log({"hxIsTestSpace", Int(instance), "->", Int(v)});
  return v;
}

HX_EXPORT int32_t HX_API hxIsCodeSucessfull(int32_t code) {
  const Scenario s = Enter("hxIsCodeSucessfull");
  MaybeFault(s, "hxIsCodeSucessfull");
  const int32_t v = SuccessCode(s, code);
  Log({"hxIsCodeSucessfull", Int(code), "->", Int(v)});
  return v;
}

HX_EXPORT int32_t HX_API hxIsAuthorizationSupport(int32_t instance) {
  const Scenario s = Enter("hxIsAuthorizationSupport");
  MaybeFault(s, "hxIsAuthorizationSupport");
  const int32_t v = Get(s, "auth_support", "1") == "1";
  Log({"hxIsAuthorizationSupport", Int(instance), "->", Int(v)});
  return v;
}

HX_EXPORT const char* HX_API hxDlgGetRecNumber() {
  const Scenario s = Enter("hxDlgGetRecNumber");
  MaybeFault(s, "hxDlgGetRecNumber");
  const char* t = Keep("hxDlgGetRecNumber", Get(s, "rec_number", "0"));
  Log({"hxDlgGetRecNumber", "->", Shown(t)});
  return t;
}
