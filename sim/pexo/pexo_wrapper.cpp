// Stand-in for the acquiring kit's bridge library PexoWrapperX64.dll (an ELF
// library under that file name). It answers the thirteen exports from a
// scenario file and appends every call with its arguments to a log file, so
// tests and the demo see exactly what the driver sent. Passwords are logged
// only by their length.
//
// Scenario: the file named by PEXO_SCENARIO, else "PexoScenario.txt" next to
// this library; read again at every call. PEXO_SCENARIO=- means none: every
// call succeeds with the defaults, and no file is read (for the benchmark). Lines "Key=Value", '#' comments,
// values in UTF-8 with \n, \r, \\ escapes:
//   <Export>=false          that export answers false (default true)
//   PaymentAnswer=...       StartPayment's semicolon-separated answer
//   ReturnAnswer=...        ReversePaymentReturn's answer
//   CancelAnswer=...        ReversePaymentCancel's answer
//   SettlementReport=...    Settlement's report text
//   LastError=...           GetLastError's text
//   AnswerLength=N          report N as the answer's length (whatever was written)
//   AnswerOffset=N          write the answer N units into the driver's block
//                           and move the answer pointer there
//   AnswerFill=N            end the answer with one more field of N units
//                           ("x"), written straight into the block (a large
//                           answer made without taking memory for it)
//   AnswerMemory=own        write the answer into memory of this library's
//                           own and move the answer pointer there
//   Fault=<Export>:throw    that export throws a C++ exception
//   Fault=<Export>:crash    that export makes an access violation
//   Fault=<Export>:handled  that export makes an access violation and handles
//                           it itself, with the SIGSEGV handler it installs at
//                           Init (as a runtime inside a kit does), then answers
//   FpControl=XXXX YYYY     load x87 control word XXXX and MXCSR YYYY (hex),
//                           as a kit built with another run time does: the
//                           start code (a constructor run at load, reading
//                           the scenario then), every export and the unload
//                           load them and leave them loaded; e.g.
//                           "FpControl=1372 1900" (exceptions unmasked)
// "{amount}" in an answer stands for the amount asked (two decimals): that of
// StartPayment, and for a refund or cancellation that of the payment with
// this transaction number made through this library since it was loaded.
// Log: the file named by PEXO_LOG, else "PexoWrapper.log" next to this
// library; PEXO_LOG=- means no log.
// A process that defines the function `extern "C" void PexoAnswered()` (and
// exports it) has it called by every export that answers into the driver's
// block (StartPayment, ReversePaymentReturn, ReversePaymentCancel,
// Settlement) once it has written its answer, just before it returns true:
// tests learn there the moment from which the operation has been done.
#include <dlfcn.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <locale>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

const char kDefaultPayment[] =
    "13.12.2026 10:15:00;T0000042;000017;A1B2C3;202612130017;**** **** **** 4242;VISA;"
    "Оплата;{amount} RUB;0.00 RUB;;0;ООО \"Ромашка\";г. Москва, ул. Лесная, 1;"
    "ИНН 7700000000;Добро пожаловать!;Спасибо за покупку;Продавец:Иванова";
const char kDefaultSettlement[] =
    "Итоги дня\r\nТерминал: T0000042\r\nОпераций: 3\r\nСумма: 450.00 RUB\r\n";

std::string Folder() {
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&Folder), &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PathFrom(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? std::string(value) : Folder() + fallback;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Whether the variable says "-": none of what it names.
bool Off(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string(value) == "-";
}

std::map<std::string, std::string> Scenario() {
  std::map<std::string, std::string> values;
  if (Off("PEXO_SCENARIO")) return values;
  std::ifstream in(PathFrom("PEXO_SCENARIO", "PexoScenario.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[line.substr(0, eq)] = Unescape(line.substr(eq + 1));
  }
  return values;
}

std::string Utf8(const char16_t* text, int count) {
  std::string out;
  if (text == nullptr) return out;
  for (int i = 0; i < count && text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c = b;
    size_t extra = 0;
    if (b >= 0xF0) { c = b & 0x07; extra = 3; }
    else if (b >= 0xE0) { c = b & 0x0F; extra = 2; }
    else if (b >= 0xC0) { c = b & 0x1F; extra = 1; }
    ++i;
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool Logging() { return !Off("PEXO_LOG"); }

void Log(const std::string& line) {
  if (!Logging()) return;
  std::ofstream out(PathFrom("PEXO_LOG", "PexoWrapper.log"), std::ios::app);
  out << line << "\n";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The access violations this library handles itself: its SIGSEGV handler
// (installed at Init when the scenario asks for it, removed when the
// library is unloaded) jumps back to where the fault was provoked.
struct sigaction g_previousHandler;
bool g_ownHandler = false;
thread_local sigjmp_buf* t_handledFault = nullptr;

void OnOwnFault(int signal) {
  if (t_handledFault != nullptr) siglongjmp(*t_handledFault, 1);
  sigaction(signal, &g_previousHandler, nullptr);  // not ours: as before
}

void InstallOwnHandler() {
  if (g_ownHandler) return;
  struct sigaction action = {};
  action.sa_handler = OnOwnFault;
  sigemptyset(&action.sa_mask);
  g_ownHandler = sigaction(SIGSEGV, &action, &g_previousHandler) == 0;
}

__attribute__((destructor)) void RemoveOwnHandler() {
  if (g_ownHandler) sigaction(SIGSEGV, &g_previousHandler, nullptr);
}

void Crash() {
  volatile int* address = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(std::atoi("8")));
  *address = 1;
}

// The floating-point control this library's run time loads (FpControl):
// the one the start code read is loaded again at unload.
struct FpControl {
  bool set = false;
  uint16_t x87 = 0;
  uint32_t mxcsr = 0;
};
FpControl g_startFpControl;

FpControl FpControlOf(const std::map<std::string, std::string>& scenario) {
  FpControl control;
  auto value = scenario.find("FpControl");
  if (value == scenario.end()) return control;
  unsigned x87 = 0;
  unsigned mxcsr = 0;
  control.set = std::sscanf(value->second.c_str(), "%x %x", &x87, &mxcsr) == 2;
  control.x87 = static_cast<uint16_t>(x87);
  control.mxcsr = mxcsr;
  return control;
}

// Loads the control as a run time's start code does: pending x87 flags
// cleared, then the control word and MXCSR, left loaded for the caller.
void Load(const FpControl& control) {
  if (!control.set) return;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control.x87) : "memory");
  __asm__ volatile("ldmxcsr %0" : : "m"(control.mxcsr) : "memory");
}

__attribute__((constructor)) void LoadFpControlAtStart() {
  g_startFpControl = FpControlOf(Scenario());
  Load(g_startFpControl);
}

__attribute__((destructor)) void LoadFpControlAtUnload() { Load(g_startFpControl); }

// The export's answer from the scenario, after the floating-point control
// it is told to load and any fault it is told to raise.
bool Answer(const std::map<std::string, std::string>& scenario, const std::string& name) {
  Load(FpControlOf(scenario));
  auto fault = scenario.find("Fault");
  if (fault != scenario.end()) {
    if (fault->second == name + ":throw") throw std::runtime_error("stand-in fault in " + name);
    if (fault->second == name + ":crash") Crash();
    if (fault->second == name + ":handled") {
      sigjmp_buf jump;
      if (sigsetjmp(jump, 1) == 0) {
        t_handledFault = &jump;
        Crash();
      }
      t_handledFault = nullptr;
      Log(name + " handled its own access violation");
    }
  }
  auto value = scenario.find(name);
  return value == scenario.end() || value->second != "false";
}

// Amounts of the payments made since this library was loaded, by their
// transaction number (answer field 4).
std::map<std::string, std::string> g_paymentAmounts;

std::string Field(const std::string& answer, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = answer.find(';', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  return answer.substr(start, answer.find(';', start) - start);
}

std::string WithAmount(std::string text, const std::string& amount) {
  for (size_t at; (at = text.find("{amount}")) != std::string::npos;) text.replace(at, 8, amount);
  return text;
}

// The answers written into memory of this library's own (AnswerMemory=own).
std::u16string g_ownAnswer;

// Writes a text into the driver's answer block (1 MiB), at the offset the
// scenario asks for, or into this library's own memory, and its length.
void WriteAnswer(const std::map<std::string, std::string>& scenario, const std::string& text,
                 char16_t** answer, int* length) {
  std::u16string units = Utf16(text);
  auto number = [&](const char* key) {
    auto value = scenario.find(key);
    return value == scenario.end() ? size_t{0} : std::strtoul(value->second.c_str(), nullptr, 10);
  };
  const size_t offset = number("AnswerOffset");
  const size_t fill = number("AnswerFill");
  auto memory = scenario.find("AnswerMemory");
  size_t written = 0;
  if (memory != scenario.end() && memory->second == "own") {
    g_ownAnswer = units;
    if (fill > 0) g_ownAnswer += u';' + std::u16string(fill, u'x');
    if (answer != nullptr) *answer = g_ownAnswer.data();
    written = g_ownAnswer.size();
  } else {
    const size_t blockUnits = 1024 * 1024 / 2;
    const size_t capacity = offset < blockUnits ? blockUnits - offset - 1 : 0;
    written = std::min(units.size(), capacity);
    if (answer != nullptr && *answer != nullptr && offset < blockUnits) {
      char16_t* out = *answer += offset;
      units.copy(out, written);
      if (fill > 0 && written < capacity) out[written++] = u';';
      for (size_t i = 0; i < fill && written < capacity; ++i) out[written++] = u'x';
      out[written] = 0;
    }
  }
  if (length != nullptr) {
    *length = static_cast<int>(written);
    auto forced = scenario.find("AnswerLength");
    if (forced != scenario.end()) *length = std::atoi(forced->second.c_str());
  }
}

// Tells the process that an answer has been given (see the top).
bool Answered() {
  using AnsweredFn = void (*)();
  static const auto hook = reinterpret_cast<AnsweredFn>(dlsym(RTLD_DEFAULT, "PexoAnswered"));
  if (hook != nullptr) hook();
  return true;
}

std::string Value(const std::map<std::string, std::string>& scenario, const std::string& key,
                  const char* fallback) {
  auto value = scenario.find(key);
  return value == scenario.end() ? std::string(fallback) : value->second;
}

}  // namespace

#define PEXO_EXPORT extern "C" __attribute__((visibility("default")))

PEXO_EXPORT bool SetPath(const char16_t* folder, int count) {
  Log("SetPath folder=" + Quoted(Utf8(folder, count)) + " count=" + std::to_string(count));
  return Answer(Scenario(), "SetPath");
}

PEXO_EXPORT bool Init() {
  Log("Init");
  const auto scenario = Scenario();
  auto fault = scenario.find("Fault");
  if (fault != scenario.end() && fault->second.find(":handled") != std::string::npos) InstallOwnHandler();
  return Answer(scenario, "Init");
}

PEXO_EXPORT bool SetReaderType(int readerType, const char16_t* portName, int count) {
  Log("SetReaderType type=" + std::to_string(readerType) + " port=" + Quoted(Utf8(portName, count)) +
      " count=" + std::to_string(count));
  return Answer(Scenario(), "SetReaderType");
}

PEXO_EXPORT bool SetCredentials(const char16_t* email, int emailCount, const char16_t* password,
                                int passwordCount) {
  // The password is never written: only how long it is.
  const std::string hidden = "<" + std::to_string(Utf8(password, passwordCount).empty()
                                                       ? 0
                                                       : passwordCount - 1) +
                             " characters hidden>";
  Log("SetCredentials email=" + Quoted(Utf8(email, emailCount)) + " count=" +
      std::to_string(emailCount) + " password=" + hidden + " count=" + std::to_string(passwordCount));
  return Answer(Scenario(), "SetCredentials");
}

PEXO_EXPORT bool OpenReader() {
  Log("OpenReader");
  return Answer(Scenario(), "OpenReader");
}

PEXO_EXPORT bool CloseReader() {
  Log("CloseReader");
  return Answer(Scenario(), "CloseReader");
}

PEXO_EXPORT bool DeviceTest() {
  Log("DeviceTest");
  return Answer(Scenario(), "DeviceTest");
}

PEXO_EXPORT bool SetDescription(const char16_t* text, int count) {
  Log("SetDescription text=" + Quoted(Utf8(text, count)) + " count=" + std::to_string(count));
  return Answer(Scenario(), "SetDescription");
}

PEXO_EXPORT bool StartPayment(double amount, char16_t** answer, int* length, double* extra) {
  if (Logging()) {
    std::ostringstream line;
    line << "StartPayment amount=" << amount << " extra=" << (extra ? *extra : -1);
    Log(line.str());
  }
  const auto scenario = Scenario();
  if (!Answer(scenario, "StartPayment")) return false;
  // With a point whatever the process's C locale (the driver's Qt
  // application sets it from the environment: ru_RU gives a comma).
  std::ostringstream amountText;
  amountText.imbue(std::locale::classic());
  amountText << std::fixed << std::setprecision(2) << amount;
  const std::string asked = amountText.str();
  const std::string text = WithAmount(Value(scenario, "PaymentAnswer", kDefaultPayment), asked);
  g_paymentAmounts[Field(text, 4)] = asked;
  WriteAnswer(scenario, text, answer, length);
  return Answered();
}

namespace {
bool Reverse(const char* name, const char* answerKey, int count, const char16_t* transaction,
             int* length, char16_t** answer, double* extra) {
  if (Logging()) {
    std::ostringstream line;
    line << name << " transaction=" << Quoted(Utf8(transaction, count)) << " count=" << count
         << " extra=" << (extra ? *extra : -1);
    Log(line.str());
  }
  const auto scenario = Scenario();
  if (!Answer(scenario, name)) return false;
  auto paid = g_paymentAmounts.find(Utf8(transaction, count));
  const std::string amount = paid == g_paymentAmounts.end() ? "150.00" : paid->second;
  WriteAnswer(scenario, WithAmount(Value(scenario, answerKey, kDefaultPayment), amount), answer, length);
  return Answered();
}
}  // namespace

PEXO_EXPORT bool ReversePaymentReturn(int count, const char16_t* transaction, int* length,
                                      char16_t** answer, double* extra) {
  return Reverse("ReversePaymentReturn", "ReturnAnswer", count, transaction, length, answer, extra);
}

PEXO_EXPORT bool ReversePaymentCancel(int count, const char16_t* transaction, int* length,
                                      char16_t** answer, double* extra) {
  return Reverse("ReversePaymentCancel", "CancelAnswer", count, transaction, length, answer, extra);
}

PEXO_EXPORT bool Settlement(int slipWidth, char16_t** answer, int* length) {
  Log("Settlement width=" + std::to_string(slipWidth));
  const auto scenario = Scenario();
  if (!Answer(scenario, "Settlement")) return false;
  WriteAnswer(scenario, Value(scenario, "SettlementReport", kDefaultSettlement), answer, length);
  return Answered();
}

PEXO_EXPORT bool GetLastError(char16_t** text, int* length) {
  Log("GetLastError length=" + std::to_string(length ? *length : -1));
  const auto scenario = Scenario();
  Load(FpControlOf(scenario));
  WriteAnswer(std::map<std::string, std::string>(), Value(scenario, "LastError", "Reader not answering"),
              text, length);
  return true;
}
