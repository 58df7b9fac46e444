// Stand-in for the bank's terminal library gate.dll: the one entry point
// _call_kd_kernel with the operation codes and blocks the driver speaks.
// What it answers comes from a scenario file (GATE_SIM_SCENARIO, or
// gate-sim.scenario next to this library), re-read on every call so a test
// can change it between calls. Every call is appended to a log
// (GATE_SIM_LOG, or gate-sim.log next to this library) with its code and the
// request bytes, so tests assert exactly what the driver sent.
//
// Scenario lines ('#' starts a comment):
//   protocol <0-255>                  protocol version given at initialisation
//   supported <code>...               the supported-operation list (may be empty)
//   result <code> <result> <answer>   entry result and answer code for a code
//   text <answer> <text>              code 14's text for an answer code
//   answer auth|rrn|card <text>       fields of the card answer
//   answer receipt <uint32>
//   slip <text>                       the slip of codes 4 and 5
//   slip-of <code> <text>             the slip after that operation code (card
//                                     operation or settlement), instead of slip
//   fault <code> access-violation|cxx-exception|msvc-exception|handled-exception|
//                handled-access-violation (faults the library handles itself,
//                then it answers as usual)|
//                unmasked-fp-access-violation (changes the rounding and
//                unmasks overflow, division by zero and invalid operation in
//                both floating-point control words first)|
//                loader-lock-access-violation (a bad buffer handed to
//                GetModuleFileNameW, which faults holding the loader lock)|
//                x87-values-access-violation (a computation in progress:
//                three values pushed on the x87 register stack first)
//   fp-control <x87> <mxcsr>          the floating-point control (hexadecimal,
//                                     e.g. 1372 1900) the library's run time
//                                     loads: at process attach, in every call
//                                     and at unload
// In a slip, {amount} stands for the amount of the last card operation asked
// for (block A's kopecks, as roubles with two decimals, e.g. 150.00).
// Texts are UTF-8 and are handed over as Windows-1251; \n \r \t \\ and \xNN
// (a raw byte) escapes are understood.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foreign_fp_control.h"
#include "handled_fault.h"
#include "runtime_unload.h"

namespace {

// The library's side of the call structures: addresses are pointer-sized.
struct Request {
  void* extendedBlock;
  void* requestBlock;
};
struct Answer {
  int32_t answerCode;
  uint32_t unused4;
  uint32_t unused8;
  void* answerBlock;
};

struct Outcome {
  uint32_t result = 0;
  int32_t answerCode = 0;
};

struct Scenario {
  int protocol = 23;
  std::vector<uint32_t> supported = {0, 1, 2, 3, 4, 5, 14, 4000, 4002, 4003, 4009, 4010, 5002, 6000};
  std::map<uint32_t, Outcome> outcomes;
  std::map<int32_t, std::string> texts;
  std::string auth = "123456";
  std::string rrn = "000000000001";
  uint32_t receipt = 1;
  std::string card = "4111111111111111";
  std::string slip = "SLIP";
  std::map<uint32_t, std::string> slipOf;
  std::map<uint32_t, std::string> faults;
  ForeignFpControl fpControl;
};

using Hook = void (*)(uint32_t code, void* context);
Hook g_hook = nullptr;
void* g_hookContext = nullptr;
// The last card operation or settlement asked for, and the card amount: the
// slip of codes 4 and 5 belongs to it.
uint32_t g_lastOperation = 0;
uint32_t g_lastKopecks = 0;

std::wstring OwnFolder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnFolder), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring folder(path);
  const size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

std::wstring PathFrom(const wchar_t* variable, const wchar_t* defaultName) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(variable, value, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return value;
  return OwnFolder() + defaultName;
}

std::string Utf8To1251(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  const int m = WideCharToMultiByte(1251, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(1251, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

// A scenario text: UTF-8 pieces become Windows-1251, escapes become bytes.
std::string ScenarioText(const std::string& raw) {
  std::string out;
  std::string piece;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      piece += raw[i];
      continue;
    }
    out += Utf8To1251(piece);
    piece.clear();
    const char e = raw[++i];
    if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else if (e == 't') out += '\t';
    else if (e == 'x' && i + 2 < raw.size()) {
      out += static_cast<char>(std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else out += e;
  }
  return out + Utf8To1251(piece);
}

std::string RestOf(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

Scenario LoadScenario() {
  Scenario s;
  FILE* f = _wfopen(PathFrom(L"GATE_SIM_SCENARIO", L"gate-sim.scenario").c_str(), L"rb");
  if (f == nullptr) return s;
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
  fclose(f);
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "protocol") {
      in >> s.protocol;
    } else if (word == "supported") {
      s.supported.clear();
      uint32_t code;
      while (in >> code) s.supported.push_back(code);
    } else if (word == "result") {
      uint32_t code;
      Outcome o;
      in >> code >> o.result >> o.answerCode;
      s.outcomes[code] = o;
    } else if (word == "text") {
      int32_t answerCode;
      in >> answerCode;
      s.texts[answerCode] = ScenarioText(RestOf(in));
    } else if (word == "answer") {
      std::string field;
      in >> field;
      if (field == "receipt") {
        unsigned long receipt = 0;
        in >> receipt;
        s.receipt = static_cast<uint32_t>(receipt);
      } else {
        const std::string text = ScenarioText(RestOf(in));
        if (field == "auth") s.auth = text;
        else if (field == "rrn") s.rrn = text;
        else if (field == "card") s.card = text;
      }
    } else if (word == "slip") {
      s.slip = ScenarioText(RestOf(in));
    } else if (word == "slip-of") {
      uint32_t code = 0;
      in >> code;
      s.slipOf[code] = ScenarioText(RestOf(in));
    } else if (word == "fault") {
      uint32_t code;
      std::string kind;
      in >> code >> kind;
      s.faults[code] = kind;
    } else if (word == "fp-control") {
      s.fpControl = ParseForeignFpControl(RestOf(in));
    }
  }
  return s;
}

bool IsCardCode(uint32_t code) {
  return code == 4000 || code == 4002 || code == 4003 || code == 4009 || code == 4010;
}

// Size of the request block each code carries (0: none).
size_t RequestSize(uint32_t code) {
  switch (code) {
    case 0: return 8;
    case 14: return 4;
    case 5002: return 42;
    case 6000: return 4;
    case 7003: return 64;
    default: return IsCardCode(code) ? 46 : 0;
  }
}

std::string Hex(const void* data, size_t size) {
  if (data == nullptr || size == 0) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

void Log(uint32_t code, const Request* request) {
  FILE* f = _wfopen(PathFrom(L"GATE_SIM_LOG", L"gate-sim.log").c_str(), L"ab");
  if (f == nullptr) return;
  const void* ext = request ? request->extendedBlock : nullptr;
  const void* block = request ? request->requestBlock : nullptr;
  const std::string line = std::to_string(code) + " ext=" + Hex(ext, IsCardCode(code) ? 1476 : 0) +
                           " req=" + Hex(block, RequestSize(code)) + "\n";
  fwrite(line.data(), 1, line.size(), f);
  fclose(f);
}

// The slip of the last operation, with the amount it was asked for.
std::string SlipText(const Scenario& s) {
  const auto own = s.slipOf.find(g_lastOperation);
  std::string slip = own == s.slipOf.end() ? s.slip : own->second;
  char amount[32];
  std::snprintf(amount, sizeof amount, "%u.%02u", g_lastKopecks / 100, g_lastKopecks % 100);
  const std::string placeholder = "{amount}";
  for (size_t at = slip.find(placeholder); at != std::string::npos;
       at = slip.find(placeholder, at + std::strlen(amount)))
    slip.replace(at, placeholder.size(), amount);
  return slip;
}

void PutText(unsigned char* field, size_t size, const std::string& text) {
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

void RaiseFault(const std::string& kind) {
  if (kind == "access-violation") {
    *static_cast<volatile int*>(nullptr) = 1;
  } else if (kind == "cxx-exception") {
    throw std::runtime_error("terminal library failure");
  } else if (kind == "msvc-exception") {
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  } else if (kind == "handled-exception") {
    try {
      throw std::runtime_error("handled inside the library");
    } catch (const std::exception&) {
    }
  } else if (kind == "handled-access-violation") {
    ProvokeHandledAccessViolations();
  } else if (kind == "unmasked-fp-access-violation") {
    // Round toward zero; invalid operation, division by zero and overflow
    // unmasked.
    const uint16_t x87 = 0x0F72;
    const uint32_t mxcsr = 0x7900;
    __asm__ volatile("fldcw %0" : : "m"(x87));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    *static_cast<volatile int*>(nullptr) = 1;
  } else if (kind == "x87-values-access-violation") {
    volatile int* volatile address = nullptr;
    __asm__ volatile("fld1\n\tfldpi\n\tfldz\n\tmovl $1, (%0)" : : "r"(address) : "memory");
  } else if (kind == "loader-lock-access-violation") {
    GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(0x10), MAX_PATH);
  }
}

void FillAnswer(uint32_t code, const Scenario& s, const Request* request, Answer* answer) {
  auto* block = static_cast<unsigned char*>(answer->answerBlock);
  if (block == nullptr) return;
  switch (code) {
    case 0: {
      const uint32_t word = (static_cast<uint32_t>(s.protocol) & 0xFF) << 16 | 0x0101;
      std::memcpy(block, &word, 4);
      break;
    }
    case 2: {
      const uint32_t count = static_cast<uint32_t>(s.supported.size());
      std::memcpy(block, &count, 4);
      break;
    }
    case 3: {
      auto* list = *reinterpret_cast<unsigned char**>(block);
      for (size_t i = 0; i < s.supported.size(); ++i) {
        std::memset(list + i * 72, 0, 72);
        std::memcpy(list + i * 72, &s.supported[i], 4);
      }
      break;
    }
    case 4: {
      const uint32_t length = static_cast<uint32_t>(SlipText(s).size());
      std::memcpy(block, &length, 4);
      break;
    }
    case 5: {
      auto* text = *reinterpret_cast<unsigned char**>(block);
      const std::string slip = SlipText(s);
      std::memcpy(text, slip.data(), slip.size());
      break;
    }
    case 14: {
      int32_t asked = 0;
      if (request && request->requestBlock) std::memcpy(&asked, request->requestBlock, 4);
      const auto it = s.texts.find(asked);
      if (it != s.texts.end()) PutText(block, 255, it->second);
      break;
    }
    default:
      if (IsCardCode(code)) {
        PutText(block + 93, 7, s.auth);
        PutText(block + 100, 13, s.rrn);
        std::memcpy(block + 113, &s.receipt, 4);
        PutText(block + 117, 42, s.card);
      }
      break;
  }
}

}  // namespace

// The driver loads the library at each connection and unloads it again: at
// unload it gives back what its run time keeps. Its run time's
// floating-point control (fp-control) is loaded when the library is loaded
// and when it is unloaded by FreeLibrary.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH || (reason == DLL_PROCESS_DETACH && reserved == nullptr))
    LoadForeignFpControl(LoadScenario().fpControl);
  host::ReleaseRunTimeAtUnload(reason, reserved);
  return TRUE;
}

// Lets a test run code of its own inside a call (for example a second call
// into the driver while this one is running). Null removes the hook.
extern "C" __declspec(dllexport) void __cdecl GateSimSetHook(Hook hook, void* context) {
  g_hook = hook;
  g_hookContext = context;
}

extern "C" __declspec(dllexport) uint32_t __cdecl _call_kd_kernel(uint32_t code, Request* request,
                                                                  Answer* answer) {
  Log(code, request);
  const Scenario s = LoadScenario();
  LoadForeignFpControl(s.fpControl);
  if (IsCardCode(code) || code == 6000) g_lastOperation = code;
  if (IsCardCode(code) && request != nullptr && request->requestBlock != nullptr)
    std::memcpy(&g_lastKopecks, request->requestBlock, 4);
  if (g_hook != nullptr) g_hook(code, g_hookContext);
  const auto fault = s.faults.find(code);
  if (fault != s.faults.end()) RaiseFault(fault->second);
  const auto it = s.outcomes.find(code);
  const Outcome outcome = it == s.outcomes.end() ? Outcome{} : it->second;
  if (answer != nullptr) answer->answerCode = outcome.answerCode;
  if (outcome.result != 0 || outcome.answerCode != 0) return outcome.result;
  if (answer != nullptr) FillAnswer(code, s, request, answer);
  return 0;
}
