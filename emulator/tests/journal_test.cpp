// The emulated terminal through the host's COM path, with its real files and
// windows: approval boxes pressed from a second thread, numbering from the
// shared operation journal, slips, the settlement report, emergency reversal
// and the daily text journal. Runs on a Russian system (code page 1251).
#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "button_presser.h"
#include "com_support.h"
#include "everyone_access.h"
#include "paths.h"
#include "slip_lines.h"
#include "spawn.h"
#include "sqlite_db.h"
#include "text_journal_blocks.h"

namespace emulator::testing {
namespace {

const ::testing::Environment* const kCom = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

bool RussianUi() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN; }
std::string OkText() { return RussianUi() ? "ОК" : "OK"; }
std::string CancelText() { return RussianUi() ? "Отмена" : "Cancel"; }

std::u16string CommonAppData() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path);
  return platform::FromWide(path);
}

std::u16string DataFolder() { return CommonAppData() + u"\\a_emulpos83\\"; }

std::u16string TodayJournalFile() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char name[64];
  std::snprintf(name, sizeof name, "Journal_%04d.%02d.%02d.txt", t.wYear, t.wMonth, t.wDay);
  return DataFolder() + u"OperationsJournal\\" + host::FromUtf8(name);
}

std::string ReadBytes(const std::u16string& path) {
  std::ifstream in(platform::AsWide(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text file's bytes, without their CR LF.
std::vector<std::string> ByteLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Exists(const std::u16string& path) {
  return GetFileAttributesW(platform::AsWide(path)) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

std::u16string Text(const OleValue& v) { return VariantToText(v.get()); }
std::string S(const std::u16string& s) { return host::ToUtf8(s); }

// A text in the system's ANSI code page, as the text journal holds it.
std::string Ansi(const std::u16string& text) {
  char out[256] = {};
  WideCharToMultiByte(CP_ACP, 0, platform::AsWide(text), -1, out, sizeof out, nullptr, nullptr);
  return out;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text journal's blocks of one operation: its result code and the line
// after it (the error text, or the next block's first line).
struct JournalBlock {
  std::string code;
  std::string next;
  std::string rrn;
};
std::vector<JournalBlock> JournalBlocks(const std::string& bytes, const std::u16string& operation) {
  const std::vector<std::string> lines = ByteLines(bytes);
  const std::string name = Ansi(operation), codeLabel = Ansi(u"Код ошибки:");
  std::vector<JournalBlock> blocks;
  bool inBlock = false;
  std::string rrn;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Trimmed(lines[i]) == name) inBlock = true;
    if (inBlock && lines[i].rfind("RRN:", 0) == 0) rrn = Trimmed(lines[i].substr(4));
    if (inBlock && lines[i].rfind(codeLabel, 0) == 0) {
      blocks.push_back({Trimmed(lines[i].substr(codeLabel.size())), i + 1 < lines.size() ? lines[i + 1] : "", rrn});
      inBlock = false;
    }
  }
  return blocks;
}

// A label line of a 24-column slip or report: label, blanks, value.
std::string LabelLine(const std::u16string& label, const std::u16string& value) {
  return S(label + std::u16string(24 - label.size() - value.size(), u' ') + value);
}

// A label line of width characters: the label cut to leave one blank, blanks,
// the value; a value of width characters or more alone, cut to width.
std::u16string LabelLine(const std::u16string& label, const std::u16string& value, size_t width) {
  if (value.size() >= width) return value.substr(0, width);
  const std::u16string cut = label.substr(0, width - value.size() - 1);
  return cut + std::u16string(width - cut.size() - value.size(), u' ') + value;
}

// A folder in the place of a file, for as long as it lives.
class FolderInPlaceOf {
 public:
  explicit FolderInPlaceOf(const std::u16string& path) : path_(path) {
    DeleteFileW(platform::AsWide(path_));
    EXPECT_TRUE(CreateDirectoryW(platform::AsWide(path_), nullptr)) << S(path_);
  }
  ~FolderInPlaceOf() { RemoveDirectoryW(platform::AsWide(path_)); }
  FolderInPlaceOf(const FolderInPlaceOf&) = delete;
  FolderInPlaceOf& operator=(const FolderInPlaceOf&) = delete;

 private:
  std::u16string path_;
};

// A file held open for reading by another program that shares it for
// reading only (an editor, a backup tool), for as long as it lives.
class HeldOpenForReading {
 public:
  explicit HeldOpenForReading(const std::u16string& path)
      : file_(CreateFileW(platform::AsWide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(file_, INVALID_HANDLE_VALUE) << S(path);
  }
  ~HeldOpenForReading() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  HeldOpenForReading(const HeldOpenForReading&) = delete;
  HeldOpenForReading& operator=(const HeldOpenForReading&) = delete;

 private:
  HANDLE file_;
};

// A reader of the operation journal (another program) in the middle of a
// read transaction, for as long as it lives: no change can commit.
class ReaderHolding {
 public:
  explicit ReaderHolding(const std::u16string& path) : db_(host::ToUtf8(path)) {
    db_.Exec("BEGIN");
    db_.Exec("Select count(*) from journal");
  }
  ~ReaderHolding() {
    try {
      db_.Exec("ROLLBACK");
    } catch (...) {
    }
  }
  ReaderHolding(const ReaderHolding&) = delete;
  ReaderHolding& operator=(const ReaderHolding&) = delete;

 private:
  sqlite::Database db_;
};

// One opened emulator with an empty journal and no text journal of today.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(a_.Init(), S_OK);
    Open(a_, false, true);
    Settle(a_);
    DeleteFileW(platform::AsWide(TodayJournalFile()));
  }

  static void Open(AddIn& a, bool dialogs, bool journal) {
    a.Set(u"UseDialogs", OleValue::Bool(dialogs));
    a.Set(u"JournalEnabled", OleValue::Bool(journal));
    Outcome o = a.Call(u"Подключить", {OleValue()});
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(S(Text(o.params[0])), "0");
  }

  static std::u16string Settle(AddIn& a) {
    Outcome o = a.Call(u"ИтогиДняПоКартам", {OleValue::Text(u"0"), OleValue()});
    EXPECT_TRUE(o.ok());
    return Text(o.params[1]);
  }

  static Outcome Pay(AddIn& a, double amount, const std::u16string& card = u"4276123456789012") {
    return a.Call(u"ОплатитьПлатежнойКартой", CardArgs(card, amount));
  }

  // A call that fails in the error box: its outcome, the box's text in *box.
  static Outcome FailInBox(AddIn& a, const std::u16string& method, const std::vector<OleValue>& args,
                           std::string* box) {
    auto presser = hostcli::MakeButtonPresser();
    presser->Arm(OkText(), "a_emulpos83");
    Outcome o = a.Call(method, args);
    const auto seen = presser->Disarm();
    EXPECT_EQ(o.hr, 1);
    EXPECT_EQ(seen.size(), 1u);
    *box = seen.empty() || seen[0].texts.empty() ? "" : seen[0].texts.back();
    return o;
  }

  std::string LastErrorText(int32_t* code) {
    Outcome e = a_.Call(u"ПолучитьОшибку", {OleValue()});
    *code = e.result.get().lVal;
    return S(Text(e.params[0]));
  }

  AddIn a_;
};

TEST_F(Terminal, PaymentIsNumberedFromTheJournalWithItsSlip) {
  Outcome o = Pay(a_, 150);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(S(Text(o.params[0])), "0");
  EXPECT_EQ(S(Text(o.params[1])), "************9012");
  EXPECT_EQ(o.params[2].type(), VT_R8);
  EXPECT_DOUBLE_EQ(o.params[2].get().dblVal, 150);
  EXPECT_EQ(S(Text(o.params[3])), "000001");
  EXPECT_EQ(S(Text(o.params[4])), "000000000001");
  EXPECT_EQ(S(Text(o.params[5])), "000001");

  const std::u16string slip = Text(o.params[6]);
  const auto lines = Lines(slip);
  ASSERT_EQ(lines.size(), 23u) << S(slip);
  EXPECT_EQ(lines[11], u"[cut]");
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(lines[i], lines[i + 12]) << i;
  const char* expected[] = {"========================", "         ОПЛАТА         ", "", nullptr,
                            "Сумма:           150 Руб", "RRN:        000000000001", "Номер чека:       000001",
                            "Карта:  ************9012", "", "        ОДОБРЕНО        ",
                            "========================"};
  for (size_t i = 0, j = 0; i < std::size(expected); ++i, ++j) {
    if (!expected[i]) continue;
    EXPECT_EQ(S(lines[j]), expected[i]) << j;
  }
  EXPECT_EQ(lines[3].size(), 24u);
  EXPECT_EQ(S(lines[3]).rfind("Дата:  ", 0), 0u);

  EXPECT_EQ(S(Text(Pay(a_, 1).params[4])), "000000000002");
}

TEST_F(Terminal, CashierApprovesAndDeclinesInTheConfirmationBox) {
  Open(a_, true, true);
  auto presser = hostcli::MakeButtonPresser();
  presser->Arm(OkText(), "Подтверждение");
  Outcome ok = Pay(a_, 10.5);
  auto seen = presser->Disarm();
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(S(Text(ok.params[4])), "000000000001");
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_FALSE(seen[0].texts.empty());
  EXPECT_EQ(seen[0].texts.back(), "ОПЛАТА: 10,5 руб.\r\nОдобрить операцию?");

  presser->Arm(CancelText(), "Подтверждение");
  Outcome declined = Pay(a_, 20);
  seen = presser->Disarm();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(declined.hr, S_OK);
  EXPECT_EQ(declined.result.type(), VT_BOOL);
  EXPECT_FALSE(declined.result.get().boolVal);
  EXPECT_EQ(S(Text(declined.params[3])), "-000001");
  EXPECT_EQ(S(Text(declined.params[4])), "-000000000001");
  EXPECT_EQ(S(Text(declined.params[5])), "-000001");
  const std::string slip = S(Text(declined.params[6]));
  EXPECT_NE(slip.find("ОТКЛОНЕНО"), std::string::npos);
  EXPECT_EQ(slip.find("RRN:"), std::string::npos);
  int32_t code = 0;
  EXPECT_EQ(LastErrorText(&code), "Операция не была одобрена");
  EXPECT_EQ(code, 4003);

  // Nothing was stored: the next approved payment is number 2.
  presser->Arm(OkText(), "Подтверждение");
  EXPECT_EQ(S(Text(Pay(a_, 5).params[4])), "000000000002");
  presser->Disarm();

  // A payment of 0 asks the bare question.
  presser->Arm(OkText(), "Подтверждение");
  Pay(a_, 0);
  seen = presser->Disarm();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].texts.back(), "ОПЛАТА\r\nОдобрить операцию?");
}

// The host's timer on the host's thread. The message loop of a box or form
// that a call shows there runs it, as it runs the host's own timers and idle
// handlers: once a window of the caption is up on this thread, the action
// runs once, from inside that window's loop, and is given the window.
class HostTimerInWindow {
 public:
  HostTimerInWindow(const wchar_t* caption, std::function<void(HWND)> action)
      : caption_(caption), action_(std::move(action)) {
    current_ = this;
    id_ = SetTimer(nullptr, 0, 50, &Tick);
    EXPECT_NE(id_, 0u);
  }
  ~HostTimerInWindow() {
    if (!fired_) KillTimer(nullptr, id_);
    current_ = nullptr;
  }
  HostTimerInWindow(const HostTimerInWindow&) = delete;
  HostTimerInWindow& operator=(const HostTimerInWindow&) = delete;

  bool fired() const { return fired_; }

 private:
  static BOOL CALLBACK Match(HWND window, LPARAM found) {
    wchar_t caption[128] = {};
    GetWindowTextW(window, caption, 128);
    if (!IsWindowVisible(window) || std::wcscmp(caption, current_->caption_) != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HostTimerInWindow* self = current_;
    if (self == nullptr || self->fired_) return;
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &Match, reinterpret_cast<LPARAM>(&window));
    if (window == nullptr) return;
    KillTimer(nullptr, self->id_);
    self->fired_ = true;
    self->action_(window);
  }

  static inline HostTimerInWindow* current_ = nullptr;
  const wchar_t* caption_;
  std::function<void(HWND)> action_;
  UINT_PTR id_ = 0;
  bool fired_ = false;
};

// What a busy host does with memory a component has freed: takes it again
// for its own data (0xCD bytes), for as long as this lives.
class HostReusesFreedMemory {
 public:
  HostReusesFreedMemory() {
    for (std::size_t size = 8; size <= 4096; size += 8) {
      for (int i = 0; i < 4; ++i) {
        void* block = std::malloc(size);
        std::memset(block, 0xCD, size);
        blocks_.push_back(block);
      }
    }
  }
  ~HostReusesFreedMemory() {
    for (void* block : blocks_) std::free(block);
  }
  HostReusesFreedMemory(const HostReusesFreedMemory&) = delete;
  HostReusesFreedMemory& operator=(const HostReusesFreedMemory&) = delete;

 private:
  std::vector<void*> blocks_;
};

// A host's timer ends the object while the cashier's approval box is up: it
// calls Done and takes the freed memory for its own data. The operation the
// cashier then answers runs to its end on the driver it began with: approved,
// it is stored with its text-journal block and answered with its numbers;
// declined, it stores nothing. Only then does Done take effect: the object
// answers as after any Done (it has no methods), and no error box came up.
TEST_F(Terminal, DoneFromTheApprovalBoxTakesEffectWhenTheOperationReturns) {
  struct Row {
    const char* name;
    const char16_t* method;
    std::vector<OleValue> args;
    int button;         // pressed in the box, after Done
    bool approved;
    const char16_t* block;  // the operation's text-journal block
    const char* code;   // ... and its code
  };
  const Row rows[] = {
      {"payment approved", u"ОплатитьПлатежнойКартой", CardArgs(u"4276123456789012", 42), IDOK, true, u"ОПЛАТА", "0"},
      {"payment declined", u"ОплатитьПлатежнойКартой", CardArgs(u"4276123456789012", 42), IDCANCEL, false, u"ОПЛАТА",
       "4003"},
      {"cancellation approved", u"ОтменитьПлатежПоПлатежнойКарте",
       CardArgs(u"", 100, u"000001", u"000000000001", u"000001"), IDOK, true, u"ОТМЕНА", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Settle(a_);
    ASSERT_EQ(S(Text(Pay(a_, 100).params[4])), "000000000001");
    DeleteFileW(platform::AsWide(TodayJournalFile()));
    AddIn cashier;
    ASSERT_EQ(cashier.Init(), S_OK);
    Open(cashier, true, true);
    std::unique_ptr<HostReusesFreedMemory> reused;
    HostTimerInWindow timer(L"Подтверждение", [&](HWND box) {
      cashier.Done();
      reused = std::make_unique<HostReusesFreedMemory>();
      PostMessageW(box, WM_COMMAND, row.button, 0);
    });
    // An error box would be a failure; it is answered so that the test ends.
    auto errors = hostcli::MakeButtonPresser();
    errors->Arm(OkText(), "a_emulpos83");
    Outcome o = cashier.Call(row.method, row.args);
    const auto boxes = errors->Disarm();
    reused.reset();
    EXPECT_TRUE(timer.fired());
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() || boxes[0].texts.empty() ? "" : boxes[0].texts.back());
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.ok(), row.approved);
    const std::string slip = S(Text(o.params[6]));
    EXPECT_NE(slip.find(row.approved ? "ОДОБРЕНО" : "ОТКЛОНЕНО"), std::string::npos) << slip;
    EXPECT_EQ(cashier.Find(u"ОплатитьПлатежнойКартой"), -1);

    // What is stored: the first payment, and the second when approved; the
    // cancellation deleted the first.
    const std::string report = S(Settle(a_));
    const bool paid = std::u16string(row.method) == u"ОплатитьПлатежнойКартой";
    EXPECT_EQ(report.find(LabelLine(u"RNN:", u"000000000001")) != std::string::npos, paid) << report;
    EXPECT_EQ(report.find(LabelLine(u"RNN:", u"000000000002")) != std::string::npos, paid && row.approved)
        << report;
    const auto blocks = JournalBlocks(ReadBytes(TodayJournalFile()), row.block);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].code, row.code);
  }
}

// A host's timer drops the host's every reference to the object (Done, then
// Release) while the approval box is up. The payment the cashier then
// approves is stored and answered; the object goes only once it returns.
TEST_F(Terminal, TheLastReleaseFromTheApprovalBoxTakesEffectWhenThePaymentReturns) {
  CLSID clsid = {};
  ASSERT_EQ(CLSIDFromProgID(L"AddIn.a_emulpos83", &clsid), S_OK);
  IInitDone* init = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitDone, reinterpret_cast<void**>(&init)),
            S_OK);
  ILanguageExtender* ext = nullptr;
  ASSERT_EQ(init->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&ext)), S_OK);
  ASSERT_EQ(init->Init(nullptr), S_OK);
  auto call = [&](const std::u16string& name, const std::vector<OleValue>& args) {
    BSTR b = MakeBstr(name);
    LONG index = -1;
    ext->FindMethod(b, &index);
    SysFreeString(b);
    ParamArray array(args);
    Outcome o;
    o.hr = ext->CallAsFunc(index, o.result.put(), array.address());
    for (LONG i = 0; i < static_cast<LONG>(args.size()); ++i) o.params.push_back(array.at(i));
    return o;
  };
  ASSERT_TRUE(call(u"SetParameter", {OleValue::Text(u"UseDialogs"), OleValue::Bool(true)}).ok());
  ASSERT_TRUE(call(u"Подключить", {OleValue()}).ok());

  std::unique_ptr<HostReusesFreedMemory> reused;
  HostTimerInWindow timer(L"Подтверждение", [&](HWND box) {
    init->Done();
    ext->Release();
    init->Release();
    reused = std::make_unique<HostReusesFreedMemory>();
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  auto errors = hostcli::MakeButtonPresser();
  errors->Arm(OkText(), "a_emulpos83");
  const Outcome o = call(u"ОплатитьПлатежнойКартой", CardArgs(u"4276123456789012", 42));
  const auto boxes = errors->Disarm();
  reused.reset();
  EXPECT_TRUE(timer.fired());
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() || boxes[0].texts.empty() ? "" : boxes[0].texts.back());
  EXPECT_TRUE(o.ok());
  EXPECT_EQ(S(Text(o.params[4])), "000000000001");
  const std::string report = S(Settle(a_));
  EXPECT_NE(report.find(LabelLine(u"RNN:", u"000000000001")), std::string::npos) << report;
}

// A host's timer ends the object while its settings form is up; after the
// form, the call ends without touching the freed driver (it would write a
// debug-log line next to the library, or fault).
TEST_F(Terminal, DoneFromTheSettingsFormTakesEffectWhenTheFormCloses) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char name[64];
  std::snprintf(name, sizeof name, "Debug_%04d.%02d.%02d.log", t.wYear, t.wMonth, t.wDay);
  const std::u16string debugLog = host::FromUtf8(hostcli::ExecutableFolder() + name);
  DeleteFileW(platform::AsWide(debugLog));
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    AddIn cashier;
    ASSERT_EQ(cashier.Init(), S_OK);
    std::unique_ptr<HostReusesFreedMemory> reused;
    HostTimerInWindow timer(L"Настройки", [&](HWND form) {
      cashier.Done();
      reused = std::make_unique<HostReusesFreedMemory>();
      PostMessageW(form, WM_COMMAND, button, 0);
    });
    Outcome o = cashier.Call(u"ОтобразитьФормуНастроек", {});
    reused.reset();
    EXPECT_TRUE(timer.fired());
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.ok(), button == IDOK);
    EXPECT_FALSE(Exists(debugLog));
    EXPECT_EQ(cashier.Find(u"ОтобразитьФормуНастроек"), -1);
  }
  DeleteFileW(platform::AsWide(debugLog));
}

TEST_F(Terminal, CancellationFindsTheOperationByRrn) {
  Pay(a_, 100);
  Pay(a_, 200);
  Outcome c = a_.Call(u"ОтменитьПлатежПоПлатежнойКарте",
                      CardArgs(u"4276123456789012", 200, u"000002", u"000000000002", u"000002"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(S(Text(c.params[1])), "");
  EXPECT_EQ(S(Text(c.params[4])), "000000000002");
  const std::string slip = S(Text(c.params[6]));
  EXPECT_NE(slip.find("ОТМЕНА"), std::string::npos);
  EXPECT_NE(slip.find("RRN:        000000000002"), std::string::npos);
  EXPECT_NE(slip.find("ОДОБРЕНО"), std::string::npos);
  EXPECT_EQ(S(Text(Pay(a_, 1).params[4])), "000000000002");  // the number is free again

  // A completion of a number the journal does not hold, and a cancellation
  // whose RRN is no number: 4007.
  Outcome missing = a_.Call(u"ЗавершитьПреавторизациюПоПлатежнойКарте",
                            CardArgs(u"", 10, u"", u"000000000099", u""));
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(S(Text(missing.params[6])).find("ОТКЛОНЕНО"), std::string::npos);
  int32_t code = 0;
  EXPECT_EQ(LastErrorText(&code), "Транзакция не найдена");
  EXPECT_EQ(code, 4007);
  Outcome garbage = a_.Call(u"ОтменитьПлатежПоПлатежнойКарте", CardArgs(u"", 10, u"", u"abc", u""));
  EXPECT_FALSE(garbage.ok());
  EXPECT_EQ(S(Text(garbage.params[6])), "");
  LastErrorText(&code);
  EXPECT_EQ(code, 4007);
  Outcome found = a_.Call(u"ЗавершитьПреавторизациюПоПлатежнойКарте",
                          CardArgs(u"", 10, u"", u"000000000001", u""));
  EXPECT_TRUE(found.ok());
}

TEST_F(Terminal, SettlementReportsTheTotalAndEmptiesTheJournal) {
  Pay(a_, 100);
  ASSERT_TRUE(a_.Call(u"ВернутьПлатежПоПлатежнойКарте", CardArgs(u"4276123456789012", 30)).ok());
  ASSERT_TRUE(a_.Call(u"ПреавторизацияПоПлатежнойКарте", CardArgs(u"4276123456789012", 20)).ok());
  const std::u16string report = Settle(a_);
  const auto lines = Lines(report);
  ASSERT_GE(lines.size(), 5u) << S(report);
  EXPECT_EQ(S(lines[0]), "========================");
  EXPECT_EQ(S(lines[1]), "         СВЕРКА         ");
  const std::string text = S(report);
  for (const char* part : {"ОПЛАТА", "ВОЗВРАТ ОПЛАТЫ", "ПРЕАВТОРИЗАЦИЯ", "RNN:        000000000003",
                           "Сумма:           100 Руб", "Карта:  ************9012", "ИТОГ:             90 Руб"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(text.find("[cut]"), std::string::npos);
  EXPECT_EQ(S(lines.back()), "========================");

  // The journal is empty now: the next settlement gives the empty-journal slip.
  const auto empty = Lines(Settle(a_));
  ASSERT_EQ(empty.size(), 5u);
  EXPECT_EQ(S(empty[1]), "         СВЕРКА         ");
  EXPECT_EQ(S(empty[2]).rfind("Дата:", 0), 0u);
  EXPECT_EQ(S(empty[3]), "ЖУРНАЛ ТРАНЗАКЦИЙ ПУСТ  ");
  EXPECT_EQ(S(Text(Pay(a_, 1).params[4])), "000000000001");
}

TEST_F(Terminal, CancelPressedOnACancellationAndOnACompletion) {
  Pay(a_, 100);
  Open(a_, true, true);
  auto presser = hostcli::MakeButtonPresser();
  for (const char16_t* method : {u"ОтменитьПлатежПоПлатежнойКарте", u"ЗавершитьПреавторизациюПоПлатежнойКарте"}) {
    SCOPED_TRACE(S(method));
    presser->Arm(CancelText(), "Подтверждение");
    Outcome o = a_.Call(method, CardArgs(u"4276123456789012", 100, u"000001", u"000000000001", u"000001"));
    const auto seen = presser->Disarm();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(S(Text(o.params[1])), "");
    const std::string slip = S(Text(o.params[6]));
    EXPECT_NE(slip.find("ОТКЛОНЕНО"), std::string::npos) << slip;
    EXPECT_NE(slip.find("RRN:        000000000001"), std::string::npos) << slip;
    int32_t code = 0;
    EXPECT_EQ(LastErrorText(&code), "Операция не была одобрена");
    EXPECT_EQ(code, 4003);
  }
  // The declined cancellation deleted nothing.
  Open(a_, false, true);
  EXPECT_TRUE(a_.Call(u"ЗавершитьПреавторизациюПоПлатежнойКарте", CardArgs(u"", 100, u"", u"000000000001", u"")).ok());
  EXPECT_EQ(S(Text(Pay(a_, 1).params[4])), "000000000002");
}

TEST_F(Terminal, ASettlementWhoseReportFailsLeavesTheJournalWhole) {
  Pay(a_, 100);
  Pay(a_, 200);
  const std::string path = host::ToUtf8(DataFolder() + u"OperJournal\\journal.db3");
  auto setDate = [&](const char* edate) {
    sqlite::Database db(path);
    db.Prepare("Update journal set EDATE=?1 where ID=2").Bind(1, std::string(edate)).Step();
  };
  setDate("not a date");
  auto presser = hostcli::MakeButtonPresser();
  presser->Arm(OkText(), "a_emulpos83");
  Outcome failed = a_.Call(u"ИтогиДняПоКартам", {OleValue::Text(u"0"), OleValue()});
  const auto seen = presser->Disarm();
  EXPECT_EQ(failed.hr, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].texts.back().rfind("EXCEPTION\r\nMethod: Settelment\r\n", 0), 0u) << seen[0].texts.back();
  // Both payments are still there: the next one is number 3, and a repaired
  // journal settles all three.
  EXPECT_EQ(S(Text(Pay(a_, 300).params[4])), "000000000003");
  setDate("20260101120000");
  const std::string report = S(Settle(a_));
  for (const char* part : {"RNN:        000000000001", "RNN:        000000000002", "RNN:        000000000003",
                           "ИТОГ:            600 Руб"})
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
}

TEST_F(Terminal, TextJournalBlocksOfAnEmergencyReversalAndASettlement) {
  Pay(a_, 150);
  DeleteFileW(platform::AsWide(TodayJournalFile()));
  ASSERT_TRUE(a_.Call(u"АварийнаяОтменаОперации", {OleValue::Text(u"0")}).ok());
  Pay(a_, 20);
  DeleteFileW(platform::AsWide(TodayJournalFile()));
  Settle(a_);
  const std::string settlement = ReadBytes(TodayJournalFile());
  Settle(a_);  // an empty journal: no block
  EXPECT_EQ(ReadBytes(TodayJournalFile()), settlement);

  // One block of nine 43-column lines, named, with no amount, numbers or card.
  auto ansi = [](const char16_t* text) {
    char out[128] = {};
    WideCharToMultiByte(CP_ACP, 0, platform::AsWide(text), -1, out, sizeof out, nullptr, nullptr);
    return std::string(out);
  };
  const std::vector<std::string> lines = ByteLines(settlement);
  ASSERT_EQ(lines.size(), 9u) << settlement;
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(lines[i].size(), 43u) << i << ": " << lines[i];
  EXPECT_EQ(lines[1].find(ansi(u"СВЕРКА")), 18u) << lines[1];
  EXPECT_EQ(lines[3].substr(lines[3].size() - 6), ansi(u" 0 Руб"));
  EXPECT_EQ(lines[5], ansi(u"RRN:") + std::string(39, ' '));
  EXPECT_EQ(lines[8].back(), '0');

  // The reversal's block, written before the payment and the settlement.
  Pay(a_, 5);
  DeleteFileW(platform::AsWide(TodayJournalFile()));
  ASSERT_TRUE(a_.Call(u"АварийнаяОтменаОперации", {OleValue::Text(u"0")}).ok());
  const std::string reversal = ReadBytes(TodayJournalFile());
  EXPECT_NE(reversal.find(ansi(u"АВАРИЙНАЯ ОТМЕНА")), std::string::npos) << reversal;
  EXPECT_NE(reversal.find(ansi(u"Код ошибки:") + std::string(43 - 12, ' ') + "0"), std::string::npos);
  EXPECT_EQ(ByteLines(reversal).size(), 9u);
}

// Another process pays (as a second cashier's host would) while this one
// settles again and again: every payment it was answered is reported by
// exactly one settlement, or by the last one.
TEST_F(Terminal, NoPaymentOfAnotherProcessIsLostToASettlement) {
  constexpr int kCount = 40;
  constexpr int kFirst = 101;  // hundredths: 1,01 roubles, 1,02, ...
  const std::u16string payer = host::FromUtf8(hostcli::ExecutableFolder()) + u"emulator_payer.exe";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::u16string rrns = platform::FromWide(temp) + u"emulator_payer_rrns.txt";
  std::atomic<bool> done{false};
  std::vector<int> codes;
  std::thread other([&] {
    codes = RunTogether(
        {{payer, host::FromUtf8(std::to_string(kCount)), host::FromUtf8(std::to_string(kFirst)), rrns}});
    done = true;
  });

  // The amounts of a report's rows, in hundredths.
  std::multiset<long> reported;
  auto collect = [&](const std::u16string& report) {
    for (const std::u16string& line : Lines(report)) {
      const std::string text = S(line);
      if (text.rfind("Сумма:", 0) != 0) continue;
      std::string value = text.substr(std::string("Сумма:").size());
      value = value.substr(0, value.find(" Руб"));
      for (char& c : value) if (c == ',') c = '.';
      reported.insert(std::lround(std::stod(value) * 100));
    }
  };
  int settlements = 0;
  do {
    collect(Settle(a_));
    ++settlements;
  } while (!done);
  other.join();
  collect(Settle(a_));  // what was stored after the last settlement
  DeleteFileW(platform::AsWide(rrns));

  ASSERT_EQ(codes, std::vector<int>{0});
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(reported.count(kFirst + i), 1u) << "payment of " << kFirst + i;
  EXPECT_EQ(reported.size(), static_cast<size_t>(kCount));
  EXPECT_GT(settlements, 1);
}

// One block of the text journal as read back: its operation, amount in
// hundredths, RRN and result code; whole is false when the piece of the file
// is not one complete block (43-column lines, every label in its place).
struct ReadBlock {
  bool whole = false;
  std::string name;
  long amount = 0;
  std::string rrn;
  std::string code;
};

// The blocks of a text-journal file, one a piece (BlockStarts).
std::vector<ReadBlock> ReadBlocks(const std::string& bytes) {
  const std::string rule(43, '-');
  const std::vector<std::size_t> starts = BlockStarts(bytes);
  const char16_t* labels[] = {u"Дата:", u"Сумма:", u"Карта:", u"RRN:", u"Номер чека:", u"Код авторизации:",
                              u"Код ошибки:"};
  std::vector<ReadBlock> blocks;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::string piece = bytes.substr(starts[k], starts[k + 1] - starts[k]);
    const std::vector<std::string> lines = ByteLines(piece);
    ReadBlock block;
    block.whole = piece.size() >= 2 && piece.compare(piece.size() - 2, 2, "\r\n") == 0 && lines.size() >= 9 &&
                  lines[0] == rule && lines[1].size() == 43;
    for (std::size_t i = 0; block.whole && i < 7; ++i) {
      const std::string label = Ansi(labels[i]);
      block.whole = lines[2 + i].size() == 43 && lines[2 + i].rfind(label, 0) == 0;
      if (block.whole) {
        const std::string value = Trimmed(lines[2 + i].substr(label.size()));
        if (i == 1) {
          std::string number = value.substr(0, value.find(' '));
          for (char& c : number) if (c == ',') c = '.';
          block.amount = std::lround(std::stod(number) * 100);
        }
        if (i == 3) block.rrn = value;
        if (i == 6) block.code = value;
      }
    }
    if (block.whole) {
      block.name = Trimmed(lines[1]);
      // Only a failure's code is followed by its text.
      block.whole = (block.code == "0") == (lines.size() == 9);
      for (const std::string& line : lines) block.whole = block.whole && line.size() <= 43;
    }
    blocks.push_back(block);
  }
  return blocks;
}

// Three other processes pay and run completions (as three cashiers' hosts
// would; completions and not-found answers are written outside any write
// lock of the operation journal) while this one settles again and again:
// every block each of them wrote is in today's text journal, once and whole.
TEST_F(Terminal, EveryTextJournalBlockOfSeveralCashiersAtOnceIsWhole) {
  constexpr int kPayers = 3;
  constexpr int kCount = 30;
  const std::u16string payer = host::FromUtf8(hostcli::ExecutableFolder()) + u"emulator_payer.exe";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::vector<std::vector<std::u16string>> commands;
  std::vector<std::u16string> rrnFiles;
  for (int p = 0; p < kPayers; ++p) {
    rrnFiles.push_back(platform::FromWide(temp) + u"emulator_payer_blocks" + host::FromUtf8(std::to_string(p)) + u".txt");
    // Payer p pays (p + 1) roubles and 1 hundredth, 2 hundredths, ...
    commands.push_back({payer, host::FromUtf8(std::to_string(kCount)), host::FromUtf8(std::to_string(100 * (p + 1) + 1)),
                        rrnFiles.back(), u"complete"});
  }
  std::atomic<bool> done{false};
  std::vector<int> codes;
  std::thread others([&] {
    codes = RunTogether(commands);
    done = true;
  });
  do Settle(a_);
  while (!done);
  others.join();
  Settle(a_);

  ASSERT_EQ(codes, std::vector<int>(kPayers, 0));
  const std::vector<ReadBlock> blocks = ReadBlocks(ReadBytes(TodayJournalFile()));
  int torn = 0;
  std::map<std::tuple<std::string, long, std::string>, std::vector<std::string>> codesOf;
  for (const ReadBlock& b : blocks) {
    if (!b.whole) ++torn;
    else codesOf[std::make_tuple(b.name, b.amount, b.rrn)].push_back(b.code);
  }
  EXPECT_EQ(torn, 0);
  const std::string payment = Ansi(u"ОПЛАТА"), completion = Ansi(u"ПОДТВЕРЖДЕНИЕ");
  using Codes = std::vector<std::string>;
  auto codesFor = [&](const std::string& name, long amount, const std::string& rrn) {
    return codesOf[std::make_tuple(name, amount, rrn)];
  };
  for (int p = 0; p < kPayers; ++p) {
    std::ifstream in(platform::AsWide(rrnFiles[p]));
    std::vector<std::string> rrns;
    for (std::string rrn; in >> rrn;) rrns.push_back(rrn);
    in.close();
    DeleteFileW(platform::AsWide(rrnFiles[p]));
    ASSERT_EQ(rrns.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
      const long amount = 100 * (p + 1) + 1 + i;
      SCOPED_TRACE("payer " + std::to_string(p) + ", amount " + std::to_string(amount));
      EXPECT_EQ(codesFor(payment, amount, rrns[i]), Codes(1, "0"));
      const Codes found = codesFor(completion, amount, rrns[i]);
      EXPECT_TRUE(found == Codes(1, "0") || found == Codes(1, "4007")) << found.size();
      EXPECT_EQ(codesFor(completion, amount, "999999999999"), Codes(1, "4007"));
    }
  }
  // Every block was of a payment, a completion or a settlement of them.
  std::size_t settlements = 0;
  for (const auto& [key, found] : codesOf) settlements += std::get<0>(key) == Ansi(u"СВЕРКА") ? found.size() : 0;
  EXPECT_GE(settlements, 1u);
  EXPECT_EQ(blocks.size(), 3u * kPayers * kCount + settlements);
}

TEST_F(Terminal, EmergencyReversalRemovesTheLastOperation) {
  Outcome none = a_.Call(u"АварийнаяОтменаОперации", {OleValue::Text(u"0")});
  EXPECT_TRUE(none.ok());
  Pay(a_, 1);
  Pay(a_, 2);
  EXPECT_TRUE(a_.Call(u"АварийнаяОтменаОперации", {OleValue::Text(u"0")}).ok());
  EXPECT_EQ(S(Text(Pay(a_, 3).params[4])), "000000000002");
}

TEST_F(Terminal, TwoEmulatorObjectsShareTheJournal) {
  AddIn b;
  ASSERT_EQ(b.Init(), S_OK);
  Open(b, false, true);
  EXPECT_EQ(S(Text(Pay(a_, 1).params[4])), "000000000001");
  EXPECT_EQ(S(Text(Pay(b, 2).params[4])), "000000000002");
  EXPECT_EQ(S(Text(Pay(a_, 3).params[4])), "000000000003");
  const std::string report = S(Settle(b));
  EXPECT_NE(report.find("RNN:        000000000003"), std::string::npos);
  EXPECT_EQ(S(Text(Pay(a_, 1).params[4])), "000000000001");
}

TEST_F(Terminal, TextJournalIsWrittenInCodePage1251AtWidth43) {
  Pay(a_, 150);
  const std::string bytes = ReadBytes(TodayJournalFile());
  ASSERT_FALSE(bytes.empty());
  if (GetACP() == 1251) {
    EXPECT_NE(bytes.find("\xCE\xCF\xCB\xC0\xD2\xC0"), std::string::npos);  // "ОПЛАТА"
    EXPECT_EQ(bytes.find("\xD0\x9E"), std::string::npos);                   // no UTF-8
  }
  const std::vector<std::string> lines = ByteLines(bytes);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], std::string(43, '-'));
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(lines[i].size(), 43u) << i << ": " << lines[i];
  EXPECT_EQ(lines[5].substr(0, 4), "RRN:");
  EXPECT_EQ(lines[5].substr(31), "000000000001");
  EXPECT_EQ(lines[8].back(), '0');
  // The card line carries no value and no card number reaches the file.
  EXPECT_EQ(bytes.find("4276123456789012"), std::string::npos);
  EXPECT_EQ(bytes.find("9012"), std::string::npos);
}

TEST_F(Terminal, NoTextJournalWhenSwitchedOff) {
  Open(a_, false, false);
  DeleteFileW(platform::AsWide(TodayJournalFile()));
  ASSERT_TRUE(Pay(a_, 10).ok());
  Settle(a_);
  EXPECT_FALSE(Exists(TodayJournalFile()));
}

TEST_F(Terminal, OperationJournalKeepsOnlyTheMaskedCard) {
  Pay(a_, 10, u"4276123456789012=25121011239");
  const std::string db = ReadBytes(DataFolder() + u"OperJournal\\journal.db3");
  ASSERT_FALSE(db.empty());
  EXPECT_EQ(db.find("4276123456789012"), std::string::npos);
  EXPECT_EQ(db.find("25121011239"), std::string::npos);
  EXPECT_NE(db.find("************9012"), std::string::npos);
  EXPECT_NE(S(Settle(a_)).find("Карта:  ************9012"), std::string::npos);
}

TEST_F(Terminal, DeviceTestParametersAndSettingsForm) {
  Outcome t = a_.Call(u"ТестУстройства", {OleValue(), OleValue()});
  EXPECT_TRUE(t.ok());
  EXPECT_EQ(S(Text(t.params[0])), "Нет ошибок");
  Outcome p = a_.Call(u"ПолучитьПараметры", {OleValue()});
  const std::string xml = S(Text(p.params[0]));
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_NE(xml.find("<Group Caption=\"Параметры подключения\">"), std::string::npos);
  EXPECT_NE(xml.find("Name=\"JournalEnabled\""), std::string::npos);
  EXPECT_EQ(xml.find("CurrencyCode"), std::string::npos);
  Outcome actions = a_.Call(u"ПолучитьДополнительныеДействия", {OleValue()});
  EXPECT_TRUE(actions.ok());
  EXPECT_EQ(S(Text(actions.params[0])), "");

  auto presser = hostcli::MakeButtonPresser();
  presser->Arm("ОК", "Настройки");
  Outcome ok = a_.Call(u"ShowSettingsDlg", {});
  EXPECT_EQ(presser->Disarm().size(), 1u);
  EXPECT_TRUE(ok.ok());
  presser->Arm("Отмена", "Настройки");
  Outcome cancel = a_.Call(u"ОтобразитьФормуНастроек", {});
  EXPECT_EQ(presser->Disarm().size(), 1u);
  EXPECT_FALSE(cancel.ok());
}

TEST_F(Terminal, LineLengthTakesEffectAtTheNextOpen) {
  a_.Set(u"LineLen", OleValue::Int(32));
  EXPECT_EQ(Lines(Text(Pay(a_, 1).params[6]))[0].size(), 24u);
  Open(a_, false, true);
  EXPECT_EQ(Lines(Text(Pay(a_, 1).params[6]))[0].size(), 32u);
  // A text stored as the property reaches Open, which fails in the error box.
  OleValue text = OleValue::Text(u"wide");
  BSTR name = SysAllocString(L"LineLen");
  LONG prop = -1;
  a_.ext()->FindProp(name, &prop);
  SysFreeString(name);
  ASSERT_EQ(prop, 1);
  ASSERT_EQ(a_.ext()->SetPropVal(prop, const_cast<VARIANT*>(&text.get())), S_OK);
  auto presser = hostcli::MakeButtonPresser();
  presser->Arm(OkText(), "a_emulpos83");
  Outcome o = a_.Call(u"Подключить", {OleValue()});
  auto seen = presser->Disarm();
  EXPECT_EQ(o.hr, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].texts.back().rfind("EXCEPTION\r\nMethod: Подключить\r\nMessage: ", 0), 0u);
  a_.Set(u"LineLen", OleValue::Int(24));
}

// The text journal's file of today taken by a folder: the settlement shows
// the failure, hands back no report and deletes nothing.
TEST_F(Terminal, ASettlementWhoseTextJournalCannotBeWrittenDeletesNothing) {
  Pay(a_, 100);
  Pay(a_, 200);
  {
    FolderInPlaceOf folder(TodayJournalFile());
    std::string box;
    Outcome failed = FailInBox(a_, u"ИтогиДняПоКартам", {OleValue::Text(u"0"), OleValue()}, &box);
    EXPECT_EQ(box.rfind("EXCEPTION\r\nMethod: Settelment\r\n", 0), 0u) << box;
    EXPECT_EQ(failed.params[1].type(), VT_EMPTY);  // no report handed back
  }
  // Both payments are still there for the next settlement, which succeeds
  // and writes its block.
  const std::string report = S(Settle(a_));
  for (const std::string& part : {LabelLine(u"RNN:", u"000000000001"), LabelLine(u"RNN:", u"000000000002"),
                                 LabelLine(u"ИТОГ:", u"300 Руб")})
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
  const auto blocks = JournalBlocks(ReadBytes(TodayJournalFile()), u"СВЕРКА");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].code, "0");
}

// A payment, refund or pre-authorisation whose text-journal block cannot be
// written is shown as failed and is not stored: the journal and the answer
// agree, and no settlement counts it.
TEST_F(Terminal, AnOperationWhoseTextJournalCannotBeWrittenIsNotStored) {
  {
    FolderInPlaceOf folder(TodayJournalFile());
    for (const char16_t* method :
         {u"ОплатитьПлатежнойКартой", u"ВернутьПлатежПоПлатежнойКарте", u"ПреавторизацияПоПлатежнойКарте"}) {
      SCOPED_TRACE(S(method));
      std::string box;
      Outcome o = FailInBox(a_, method, CardArgs(u"4276123456789012", 50), &box);
      EXPECT_EQ(box.rfind("EXCEPTION\r\nMethod: ", 0), 0u) << box;
      EXPECT_EQ(S(Text(o.params[4])), "");  // no number written back
      EXPECT_EQ(S(Text(o.params[6])), "");  // no slip
    }
  }
  EXPECT_EQ(S(Text(Pay(a_, 7).params[4])), "000000000001");
  const std::string report = S(Settle(a_));
  EXPECT_NE(report.find(LabelLine(u"ИТОГ:", u"7 Руб")), std::string::npos) << report;
  EXPECT_EQ(report.find(LabelLine(u"RNN:", u"000000000002")), std::string::npos) << report;
}

// A line length of 200 000 000 lays the slip out at 4096 columns: the
// payment is stored and answered as done, with its whole slip.
TEST_F(Terminal, AHugeLineLengthGivesABoundedSlipAndThePaymentStands) {
  a_.Set(u"LineLen", OleValue::Int(200000000));
  Open(a_, false, true);
  Outcome o = Pay(a_, 150);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(S(Text(o.params[4])), "000000000001");
  const auto lines = Lines(Text(o.params[6]));
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], std::u16string(4096, u'='));
  EXPECT_EQ(S(lines[11]), "[cut]");
  const std::u16string report = Settle(a_);
  EXPECT_EQ(Lines(report)[0], std::u16string(4096, u'='));
  EXPECT_NE(S(report).find("ОПЛАТА"), std::string::npos);
  a_.Set(u"LineLen", OleValue::Int(24));
}

// A cancellation or completion that fails (its journal file's place taken by
// a folder, or the device closed) writes its block with the failure's code,
// never 0.
TEST_F(Terminal, AFailedCancellationOrCompletionIsJournaledWithItsFailure) {
  Pay(a_, 100);
  DeleteFileW(platform::AsWide(TodayJournalFile()));
  const char16_t* methods[] = {u"ОтменитьПлатежПоПлатежнойКарте", u"ЗавершитьПреавторизациюПоПлатежнойКарте"};
  auto failInBox = [&](const char16_t* method, const char* message) {
    SCOPED_TRACE(S(method));
    std::string box;
    FailInBox(a_, method, CardArgs(u"", 100, u"000001", u"000000000001", u"000001"), &box);
    EXPECT_NE(box.find(message), std::string::npos) << box;
  };
  {
    FolderInPlaceOf database(DataFolder() + u"OperJournal\\journal.db3");
    for (const char16_t* method : methods) failInBox(method, "EXCEPTION\r\nMethod: ");
  }
  a_.Call(u"Отключить", {OleValue()});
  for (const char16_t* method : methods) failInBox(method, "Журнал операций не открыт");

  const std::string bytes = ReadBytes(TodayJournalFile());
  for (const char16_t* name : {u"ОТМЕНА", u"ПОДТВЕРЖДЕНИЕ"}) {
    SCOPED_TRACE(S(name));
    const auto blocks = JournalBlocks(bytes, name);
    ASSERT_EQ(blocks.size(), 2u) << bytes;
    for (const JournalBlock& b : blocks) {
      EXPECT_EQ(b.code, "1001");
      EXPECT_EQ(Trimmed(b.next), Ansi(u"Неизвестная ошибка"));
    }
  }
}

// Today's text journal taken (held open by another program that shares it
// for reading only, or a folder in its place): a cancellation and an
// emergency reversal fail in the error box and delete nothing, so that the
// host's retry of the reversal removes the newest payment and no other.
TEST_F(Terminal, ACancellationOrReversalWhoseTextJournalIsTakenDeletesNothing) {
  struct Taker {
    const char* name;
    std::function<std::shared_ptr<void>(const std::u16string&)> take;
    const char* message;
  } takers[] = {
      {"held open for reading", [](const std::u16string& path) { return std::make_shared<HeldOpenForReading>(path); },
       "(32)"},
      {"a folder in its place", [](const std::u16string& path) { return std::make_shared<FolderInPlaceOf>(path); },
       "EXCEPTION\r\nMethod: "},
  };
  for (const Taker& taker : takers) {
    SCOPED_TRACE(taker.name);
    Settle(a_);
    ASSERT_EQ(S(Text(Pay(a_, 100).params[4])), "000000000001");
    ASSERT_EQ(S(Text(Pay(a_, 200).params[4])), "000000000002");
    DeleteFileW(platform::AsWide(TodayJournalFile()));
    {
      const std::shared_ptr<void> taken = taker.take(TodayJournalFile());
      std::string box;
      FailInBox(a_, u"ОтменитьПлатежПоПлатежнойКарте", CardArgs(u"", 100, u"000001", u"000000000001", u"000001"),
                &box);
      EXPECT_NE(box.find(taker.message), std::string::npos) << box;
      for (int attempt = 0; attempt < 2; ++attempt) {
        FailInBox(a_, u"АварийнаяОтменаОперации", {OleValue::Text(u"0")}, &box);
        EXPECT_NE(box.find(taker.message), std::string::npos) << box;
      }
    }
    // The host retries the reversal once the file is free: payment 2 goes,
    // payment 1 is settled.
    ASSERT_TRUE(a_.Call(u"АварийнаяОтменаОперации", {OleValue::Text(u"0")}).ok());
    const std::string bytes = ReadBytes(TodayJournalFile());
    const std::string report = S(Settle(a_));
    EXPECT_NE(report.find(LabelLine(u"RNN:", u"000000000001")), std::string::npos) << report;
    EXPECT_EQ(report.find(LabelLine(u"RNN:", u"000000000002")), std::string::npos) << report;
    EXPECT_NE(report.find(LabelLine(u"ИТОГ:", u"100 Руб")), std::string::npos) << report;
    // No block claims the failed cancellation or reversals; the retry's does.
    EXPECT_TRUE(JournalBlocks(bytes, u"ОТМЕНА").empty()) << bytes;
    const auto reversals = JournalBlocks(bytes, u"АВАРИЙНАЯ ОТМЕНА");
    ASSERT_EQ(reversals.size(), 1u) << bytes;
    EXPECT_EQ(reversals[0].code, "0");
  }
}

// Another program holds today's text journal locked (the whole file, or
// only the byte every appender locks) while three cashiers' processes pay
// and this one cancels a payment, then reverses the last one. Each operation
// waits for that program once, alongside the others (none queues behind
// another's wait, and a failed cancellation or reversal waits no second time
// for its failure's block), and fails in the error box when the wait is up,
// with the text journal's failure; nothing is stored or deleted. Once the
// program lets go, payments are approved again, numbered on from what is
// there.
TEST_F(Terminal, EachCashierFailsWithinOneWaitWhileAnotherProgramHoldsTheTextJournal) {
  constexpr int kPayers = 3;
  using Clock = std::chrono::steady_clock;
  const auto wait = std::chrono::milliseconds(platform::kAppendLockWaitMs);
  // The error box (about 2 s under Wine) and each process's share of a busy
  // machine come on top of the one wait; a second one, behind another
  // cashier or for a failure's block, would make two waits and the box.
  const auto margin = wait;
  const std::u16string payer = host::FromUtf8(hostcli::ExecutableFolder()) + u"emulator_payer.exe";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::string failure =
      "Cannot lock " + S(TodayJournalFile()) + ": locked by another program for longer than 5 seconds: ";
  for (const char16_t* lock : {u"whole", u"append"}) {
    SCOPED_TRACE(S(lock));
    Settle(a_);
    ASSERT_EQ(S(Text(Pay(a_, 100).params[4])), "000000000001");
    ASSERT_EQ(S(Text(Pay(a_, 200).params[4])), "000000000002");
    DeleteFileW(platform::AsWide(TodayJournalFile()));
    {
      TextJournalHolder holder(CommonAppData() + u"\\a_emulpos83", lock,
                               platform::FromWide(temp) + u"emulator_text_journal_holder");
      ASSERT_TRUE(holder.holding());
      std::vector<std::unique_ptr<StartedProcess>> payers;
      std::vector<std::u16string> outputs;
      for (int p = 0; p < kPayers; ++p) {
        outputs.push_back(platform::FromWide(temp) + u"emulator_payer_held" + host::FromUtf8(std::to_string(p)) +
                          u".txt");
        payers.push_back(std::make_unique<StartedProcess>(
            std::vector<std::u16string>{payer, u"1", host::FromUtf8(std::to_string(301 + p)), outputs.back(),
                                        u"press", host::FromUtf8(OkText())}));
      }
      struct Own {
        const char* method;  // as the error box names it
        const char16_t* name;
        std::vector<OleValue> args;
      } own[] = {
          {"CancelPaymentByPaymentCard", u"ОтменитьПлатежПоПлатежнойКарте",
           CardArgs(u"", 100, u"000001", u"000000000001", u"000001")},
          {"EmergencyReversal)", u"АварийнаяОтменаОперации", {OleValue::Text(u"0")}},
      };
      for (const Own& o : own) {
        SCOPED_TRACE(o.method);
        std::string box;
        const Clock::time_point start = Clock::now();
        FailInBox(a_, o.name, o.args, &box);
        const auto took = Clock::now() - start;
        EXPECT_EQ(box.rfind("EXCEPTION\r\nMethod: " + std::string(o.method) + "\r\nMessage: " + failure, 0), 0u)
            << box;
        EXPECT_GE(took, wait);
        EXPECT_LT(took, wait + margin);
      }
      for (int p = 0; p < kPayers; ++p) {
        SCOPED_TRACE("payer " + std::to_string(p));
        EXPECT_EQ(payers[p]->Wait(), 0);
        std::ifstream in(platform::AsWide(outputs[p]));
        std::string line;
        std::getline(in, line);
        in.close();
        DeleteFileW(platform::AsWide(outputs[p]));
        // "<milliseconds> TAB <RRN> TAB <the box's text>"
        const size_t rrn = line.find('\t') + 1, box = line.find('\t', rrn) + 1;
        ASSERT_GT(box, rrn) << line;
        const auto took = std::chrono::milliseconds(std::stoll(line));
        EXPECT_EQ(line.substr(rrn, box - 1 - rrn), "") << line;
        EXPECT_EQ(line.substr(box).rfind("EXCEPTION|Method: PayByPaymentCard|Message: " + failure, 0), 0u) << line;
        EXPECT_GE(took, wait);
        EXPECT_LT(took, wait + margin);
      }
      EXPECT_EQ(holder.Release(), 0);
    }
    // Nothing was stored or deleted: the next payment is number 3, the
    // settlement reports payments 1 to 3 only, and the text journal holds no
    // block but payment 3's (and the settlement's).
    EXPECT_EQ(S(Text(Pay(a_, 5).params[4])), "000000000003");
    const std::string report = S(Settle(a_));
    for (const char16_t* rrn : {u"000000000001", u"000000000002", u"000000000003"})
      EXPECT_NE(report.find(LabelLine(u"RNN:", rrn)), std::string::npos) << report;
    EXPECT_EQ(report.find(LabelLine(u"RNN:", u"000000000004")), std::string::npos) << report;
    EXPECT_NE(report.find(LabelLine(u"ИТОГ:", u"305 Руб")), std::string::npos) << report;
    const std::string bytes = ReadBytes(TodayJournalFile());
    const auto payments = JournalBlocks(bytes, u"ОПЛАТА");
    ASSERT_EQ(payments.size(), 1u) << bytes;
    EXPECT_EQ(payments[0].rrn, "000000000003");
    EXPECT_TRUE(JournalBlocks(bytes, u"ОТМЕНА").empty()) << bytes;
    EXPECT_TRUE(JournalBlocks(bytes, u"АВАРИЙНАЯ ОТМЕНА").empty()) << bytes;
  }
}

// Cashiers' processes are already paying when another program takes today's
// text journal (the byte every appender locks) and keeps it for three waits,
// while this one settles. A cashier that was about to append its block, or
// that queued behind one, never waits for that program while it holds the
// operation journal's write lock: each payment, and the settlement, is done
// or fails in the error box within one wait (plus the box), none with
// "database is locked". Every approved payment is stored with one whole
// block; a failed one left neither row nor block.
TEST_F(Terminal, CashiersAlreadyPayingWhenAnotherProgramTakesTheTextJournalWaitOnceEach) {
  constexpr int kPayers = 4;
  using Clock = std::chrono::steady_clock;
  const auto wait = std::chrono::milliseconds(platform::kAppendLockWaitMs);
  const auto margin = wait;  // the error box and each process's share of a busy machine
  const std::u16string payer = host::FromUtf8(hostcli::ExecutableFolder()) + u"emulator_payer.exe";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::u16string stop = platform::FromWide(temp) + u"emulator_payer_stop";
  DeleteFileW(platform::AsWide(stop));
  const std::string failure =
      "Cannot lock " + S(TodayJournalFile()) + ": locked by another program for longer than 5 seconds: ";
  // Payer p pays (p + 1) thousand roubles and 1 hundredth, 2 hundredths, ...
  std::vector<std::unique_ptr<StartedProcess>> payers;
  std::vector<std::u16string> outputs;
  for (int p = 0; p < kPayers; ++p) {
    outputs.push_back(platform::FromWide(temp) + u"emulator_payer_busy" + host::FromUtf8(std::to_string(p)) +
                      u".txt");
    payers.push_back(std::make_unique<StartedProcess>(std::vector<std::u16string>{
        payer, u"9000", host::FromUtf8(std::to_string(100000 * (p + 1) + 1)), outputs.back(), u"press",
        host::FromUtf8(OkText()), stop}));
  }
  // The last amount each payer stored, by payer.
  const std::string journal = S(DataFolder() + u"OperJournal\\journal.db3");
  auto lastStored = [&] {
    sqlite::Database db(journal);
    sqlite::Statement last = db.Prepare("Select AMOUNT / 100000, max(AMOUNT) from journal group by 1");
    std::map<std::int64_t, std::int64_t> amounts;
    while (last.Step()) amounts[last.Int(0)] = last.Int(1);
    return amounts;
  };
  // Waits until every payer stored a payment after those of since.
  auto everyPayerStoredAfter = [&](const std::map<std::int64_t, std::int64_t>& since) {
    const Clock::time_point by = Clock::now() + std::chrono::seconds(90);
    for (;;) {
      const auto now = lastStored();
      bool all = now.size() == static_cast<std::size_t>(kPayers);
      for (const auto& [payer, amount] : now) all = all && (!since.count(payer) || amount > since.at(payer));
      if (all || Clock::now() >= by) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  // Every payer is paying (its process starts in a few seconds under qemu).
  ASSERT_TRUE(everyPayerStoredAfter({}));

  Clock::duration settleTook{};
  std::string settleBox;
  std::map<std::int64_t, std::int64_t> releasedAt;
  {
    TextJournalHolder holder(CommonAppData() + u"\\a_emulpos83", u"append",
                             platform::FromWide(temp) + u"emulator_text_journal_holder");
    ASSERT_TRUE(holder.holding());
    const Clock::time_point held = Clock::now();
    std::this_thread::sleep_for(wait / 2);
    const Clock::time_point settling = Clock::now();
    FailInBox(a_, u"ИтогиДняПоКартам", {OleValue::Text(u"0"), OleValue()}, &settleBox);
    settleTook = Clock::now() - settling;
    std::this_thread::sleep_until(held + 3 * wait);
    releasedAt = lastStored();
    EXPECT_EQ(holder.Release(), 0);
  }
  // Payments go through again once the program let go.
  EXPECT_TRUE(everyPayerStoredAfter(releasedAt));
  std::ofstream(std::filesystem::path(stop)) << "stop\n";
  std::set<std::string> approved;
  for (int p = 0; p < kPayers; ++p) {
    SCOPED_TRACE("payer " + std::to_string(p));
    EXPECT_EQ(payers[p]->Wait(), 0);
    std::ifstream in(platform::AsWide(outputs[p]));
    int failed = 0;  // in the hold, which lasts three waits
    int after = 0;   // payments approved after its last failure
    for (std::string line; std::getline(in, line);) {
      // "<milliseconds> TAB <RRN> TAB <the box's text>"
      const size_t rrn = line.find('\t') + 1, box = line.find('\t', rrn) + 1;
      ASSERT_GT(box, rrn) << line;
      EXPECT_LT(std::stoll(line), (wait + margin).count()) << line;
      const std::string number = line.substr(rrn, box - 1 - rrn);
      if (number.empty()) {
        ++failed;
        after = 0;
        EXPECT_EQ(line.substr(box).rfind("EXCEPTION|Method: PayByPaymentCard|Message: " + failure, 0), 0u) << line;
      } else {
        ++after;
        EXPECT_TRUE(approved.insert(number).second) << line;
      }
    }
    in.close();
    DeleteFileW(platform::AsWide(outputs[p]));
    EXPECT_GT(failed, 0);
    EXPECT_GT(after, 0);
  }
  DeleteFileW(platform::AsWide(stop));
  EXPECT_EQ(settleBox.rfind("EXCEPTION\r\nMethod: Settelment\r\nMessage: " + failure, 0), 0u) << settleBox;
  const auto settleMs = std::chrono::duration_cast<std::chrono::milliseconds>(settleTook).count();
  EXPECT_GE(settleMs, wait.count());
  EXPECT_LT(settleMs, (wait + margin).count());

  // The journal holds exactly the approved payments (the failed settlement
  // deleted nothing), each with one whole block of code 0.
  std::set<std::string> blocksOk;
  int torn = 0, others = 0;
  for (const ReadBlock& b : ReadBlocks(ReadBytes(TodayJournalFile()))) {
    if (!b.whole) ++torn;
    else if (b.name == Ansi(u"ОПЛАТА") && b.code == "0") EXPECT_TRUE(blocksOk.insert(b.rrn).second) << b.rrn;
    else ++others;
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(others, 0);
  EXPECT_EQ(blocksOk, approved);
  sqlite::Database db(journal);
  sqlite::Statement rows = db.Prepare("Select ID from journal");
  std::set<std::string> storedRrns;
  while (rows.Step()) {
    char rrn[16];
    std::snprintf(rrn, sizeof rrn, "%012lld", static_cast<long long>(rows.Int(0)));
    storedRrns.insert(rrn);
  }
  EXPECT_EQ(storedRrns, approved);
}

// Another program reads the operation journal while an operation commits:
// the commit fails ("database is locked") after the operation's block was
// written. The host is shown the failure, nothing changes, and the text
// journal, a log of attempts in order, follows the block with one of the
// same number and the failure's code.
TEST_F(Terminal, AnOperationWhoseCommitFailsIsJournaledWithItsFailure) {
  ASSERT_EQ(S(Text(Pay(a_, 100).params[4])), "000000000001");
  DeleteFileW(platform::AsWide(TodayJournalFile()));
  struct Row {
    const char16_t* method;
    std::vector<OleValue> args;
    const char16_t* block;
    const char* rrn;
  } rows[] = {
      {u"ОплатитьПлатежнойКартой", CardArgs(u"4276123456789012", 50), u"ОПЛАТА", "000000000002"},
      {u"ОтменитьПлатежПоПлатежнойКарте", CardArgs(u"", 100, u"000001", u"000000000001", u"000001"), u"ОТМЕНА",
       "000000000001"},
      {u"АварийнаяОтменаОперации", {OleValue::Text(u"0")}, u"АВАРИЙНАЯ ОТМЕНА", ""},
      {u"ИтогиДняПоКартам", {OleValue::Text(u"0"), OleValue()}, u"СВЕРКА", ""},
  };
  {
    ReaderHolding reader(DataFolder() + u"OperJournal\\journal.db3");
    for (const Row& row : rows) {
      SCOPED_TRACE(S(row.block));
      std::string box;
      FailInBox(a_, row.method, row.args, &box);
      EXPECT_NE(box.find("database is locked"), std::string::npos) << box;
    }
  }
  const std::string bytes = ReadBytes(TodayJournalFile());
  for (const Row& row : rows) {
    SCOPED_TRACE(S(row.block));
    const auto blocks = JournalBlocks(bytes, row.block);
    ASSERT_EQ(blocks.size(), 2u) << bytes;
    EXPECT_EQ(blocks[0].code, "0");
    EXPECT_EQ(blocks[1].code, "1001");
    EXPECT_EQ(Trimmed(blocks[1].next), Ansi(u"Неизвестная ошибка"));
    for (const JournalBlock& b : blocks) EXPECT_EQ(b.rrn, row.rrn);
  }
  // Nothing changed: the next payment is number 2, and payment 1 is settled.
  EXPECT_EQ(S(Text(Pay(a_, 7).params[4])), "000000000002");
  const std::string report = S(Settle(a_));
  EXPECT_NE(report.find(LabelLine(u"RNN:", u"000000000001")), std::string::npos) << report;
  EXPECT_NE(report.find(LabelLine(u"ИТОГ:", u"107 Руб")), std::string::npos) << report;
}

// Beyond the bound of 4096 columns only the "=" rules and centred lines are
// bounded: the label lines of a slip and of a settlement report keep the
// configured width modulo 256.
TEST_F(Terminal, ALineLengthBeyondTheBoundKeepsTheLabelLinesOfSlipsAndReports) {
  struct Row { int lineLen; size_t labels; } cases[] = {{4097, 1}, {4352, 0}, {5000, 136}, {INT32_MAX, 255}};
  for (const Row& c : cases) {
    SCOPED_TRACE(c.lineLen);
    a_.Set(u"LineLen", OleValue::Int(c.lineLen));
    Open(a_, false, true);
    // A text of count lines between two rules, its date line at dateLine.
    struct Label { size_t line; const char16_t* label; const char16_t* value; };
    auto check = [&](const std::u16string& text, size_t count, size_t dateLine, std::initializer_list<Label> labels) {
      const auto lines = Lines(text);
      ASSERT_EQ(lines.size(), count);
      EXPECT_EQ(lines.front(), std::u16string(4096, u'='));
      EXPECT_EQ(lines.back(), std::u16string(4096, u'='));
      EXPECT_EQ(lines[dateLine].size(), c.labels);
      for (const Label& l : labels) EXPECT_EQ(lines[l.line], LabelLine(l.label, l.value, c.labels)) << l.line;
    };
    Outcome o = Pay(a_, 150);
    ASSERT_TRUE(o.ok());
    check(Text(o.params[6]), 23, 3,
          {{4, u"Сумма:", u"150 Руб"}, {5, u"RRN:", u"000000000001"}, {6, u"Номер чека:", u"000001"},
           {7, u"Карта:", u"************9012"}, {16, u"Сумма:", u"150 Руб"}});
    check(Settle(a_), 14, 6,
          {{7, u"Сумма:", u"150 Руб"}, {8, u"RNN:", u"000000000001"}, {10, u"Карта:", u"************9012"},
           {12, u"ИТОГ:", u"150 Руб"}});
  }
  a_.Set(u"LineLen", OleValue::Int(24));
}

// Amounts of every numeric type, DECIMAL among them, by value and by
// reference, are paid at their value and written back in their own type;
// types that do not convert (arrays, interfaces) fail by reference with the
// same conversion error as by value, as an amount and as a card, and store
// nothing.
TEST_F(Terminal, AmountsAndCardsOfEveryTypeByValueAndByReference) {
  auto byRef = [](VARTYPE type, void* storage) {
    OleValue v;
    v.put()->vt = VT_BYREF | type;
    v.put()->byref = storage;
    return v;
  };
  SHORT i2 = 150;
  LONG i4 = 150;
  float r4 = 150.25f;
  double r8 = 150.25;
  CY cy;
  cy.int64 = 1502500;
  DECIMAL dec = {};
  dec.scale = 2;
  dec.Lo64 = 15025;
  OleValue text = OleValue::Text(u"150,25");
  struct Row {
    const char* name;
    OleValue byValue, byReference;
    double amount;
  } rows[] = {
      {"I2", Typed(VT_I2, [](VARIANT* v) { v->iVal = 150; }), byRef(VT_I2, &i2), 150},
      {"I4", Typed(VT_I4, [](VARIANT* v) { v->lVal = 150; }), byRef(VT_I4, &i4), 150},
      {"R4", Typed(VT_R4, [](VARIANT* v) { v->fltVal = 150.25f; }), byRef(VT_R4, &r4), 150.25},
      {"R8", Typed(VT_R8, [](VARIANT* v) { v->dblVal = 150.25; }), byRef(VT_R8, &r8), 150.25},
      {"CY", Typed(VT_CY, [](VARIANT* v) { v->cyVal.int64 = 1502500; }), byRef(VT_CY, &cy), 150.25},
      {"DECIMAL", Typed(VT_DECIMAL, [&](VARIANT* v) { v->decVal = dec; }), byRef(VT_DECIMAL, &dec), 150.25},
      {"BSTR", OleValue::Text(u"150,25"), byRef(VT_BSTR, &text.put()->bstrVal), 150.25},
  };
  auto args = [](const OleValue& card, const OleValue& amount) {
    return std::vector<OleValue>{OleValue::Text(u"0"), card,           amount,          OleValue::Text(u""),
                                 OleValue::Text(u""),  OleValue::Text(u""), OleValue::Text(u"")};
  };
  int number = 0;
  double total = 0;
  for (const Row& r : rows) {
    for (const OleValue* amount : {&r.byValue, &r.byReference}) {
      SCOPED_TRACE(std::string(r.name) + (amount == &r.byValue ? " by value" : " by reference"));
      Outcome o = a_.Call(u"ОплатитьПлатежнойКартой", args(OleValue::Text(u"4276123456789012"), *amount));
      ASSERT_TRUE(o.ok());
      // The amount comes back in the type the host passed, by value.
      EXPECT_EQ(o.params[2].type(), r.byValue.type());
      EXPECT_DOUBLE_EQ(VariantToDouble(o.params[2].get()), r.amount);
      char rrn[16];
      std::snprintf(rrn, sizeof rrn, "%012d", ++number);
      EXPECT_EQ(S(Text(o.params[4])), rrn);
      const std::string amountText = r.amount == 150 ? "150 Руб" : "150,25 Руб";
      EXPECT_NE(S(Text(o.params[6])).find(amountText), std::string::npos) << S(Text(o.params[6]));
      total += r.amount;
    }
  }

  // Values that do not convert.
  OleValue array = Typed(VT_ARRAY | VT_I4, [](VARIANT* v) {
    v->parray = SafeArrayCreateVector(VT_I4, 0, 1);
  });
  IUnknown* none = nullptr;
  struct Bad {
    const char* name;
    OleValue byValue, byReference;
  } bad[] = {
      {"array", array, byRef(VT_ARRAY | VT_I4, &array.put()->parray)},
      {"interface", Typed(VT_UNKNOWN, [](VARIANT* v) { v->punkVal = nullptr; }), byRef(VT_UNKNOWN, &none)},
  };
  for (const Bad& b : bad) {
    for (bool asCard : {false, true}) {
      SCOPED_TRACE(std::string(b.name) + (asCard ? " as the card" : " as the amount"));
      std::string messages[2];
      for (int byReference = 0; byReference < 2; ++byReference) {
        const OleValue& v = byReference ? b.byReference : b.byValue;
        FailInBox(a_, u"ОплатитьПлатежнойКартой",
                  asCard ? args(v, OleValue::Double(1)) : args(OleValue::Text(u"4276123456789012"), v),
                  &messages[byReference]);
      }
      EXPECT_EQ(messages[0].rfind("EXCEPTION\r\nMethod: PayByPaymentCard\r\nMessage: ", 0), 0u) << messages[0];
      EXPECT_EQ(messages[1], messages[0]);
    }
  }

  // Nothing of the refused calls was stored.
  const std::string report = S(Settle(a_));
  char expected[64];
  std::snprintf(expected, sizeof expected, "RNN:        %012d", number);
  EXPECT_NE(report.find(expected), std::string::npos) << report;
  std::snprintf(expected, sizeof expected, "RNN:        %012d", number + 1);
  EXPECT_EQ(report.find(expected), std::string::npos) << report;
  EXPECT_NE(report.find(LabelLine(u"ИТОГ:", FormatAmount(total, u',') + u" Руб")), std::string::npos) << report;
}

// The host's floating-point settings (hostcli::kHostFpStates: default,
// exceptions unmasked, rounding down, toward zero, 24-bit x87 precision,
// pending inexact flags) change no amount: what is refused or accepted, the
// amount written back, on the slip, in both journals and in the settlement's
// total are the same under each, and every call gives the host its own
// settings back exactly. Under qemu (the 32-bit route of these machines) no
// floating-point exception ever traps; on the x86_64 twin under 64-bit Wine
// the NaN and 1e308 rows would end this program with 0xC0000090 or
// 0xC0000091 under "exceptions unmasked" if the emulator compared or scaled
// them with the host's exceptions unmasked.
TEST_F(Terminal, AmountsAreTheSameWhateverTheHostsFloatingPointSettings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const char16_t* const kPay = u"ОплатитьПлатежнойКартой";
  const char16_t* const kRefund = u"ВернутьПлатежПоПлатежнойКарте";
  enum Fate { kAccepted, kRefused, kInBox };
  struct Row {
    const char* name;
    const char16_t* method;
    OleValue amount;
    Fate outcome;
    const char* slipAmount;  // the slip's "Сумма:" value; nullptr: no such line
    int kopecks;             // the stored row's amount (accepted only)
  } rows[] = {
      {"R8 0.57", kPay, OleValue::Double(0.57), kAccepted, "0,57 Руб", 57},
      {"R8 1.115", kPay, OleValue::Double(1.115), kAccepted, "1,115 Руб", 112},
      {"R8 0.004", kPay, OleValue::Double(0.004), kAccepted, "0,004 Руб", 0},
      {"R8 0.005: half a kopeck to even", kPay, OleValue::Double(0.005), kAccepted, "0,005 Руб", 0},
      {"R8 0.015: half a kopeck to even", kPay, OleValue::Double(0.015), kAccepted, "0,015 Руб", 2},
      {"negative R8 -2.5", kPay, OleValue::Double(-2.5), kAccepted, "-2,5 Руб", -250},
      {"text 0,57", kPay, OleValue::Text(u"0,57"), kAccepted, "0,57 Руб", 57},
      {"empty", kPay, OleValue(), kAccepted, nullptr, 0},
      {"beyond the journal", kPay, OleValue::Double(21474836.48), kRefused, "21474836,48 Руб", 0},
      {"R8 NaN", kPay, OleValue::Double(nan), kInBox, nullptr, 0},
      {"R8 1e308", kPay, OleValue::Double(1e308), kInBox, nullptr, 0},
      {"R4 NaN", kPay, Typed(VT_R4, [](VARIANT* v) { v->fltVal = std::numeric_limits<float>::quiet_NaN(); }), kInBox, nullptr, 0},
      {"text", kPay, OleValue::Text(u"abc"), kInBox, nullptr, 0},
      {"refund R8 0.57", kRefund, OleValue::Double(0.57), kAccepted, "0,57 Руб", 57},
      {"refund beyond the journal", kRefund, OleValue::Double(-21474836.49), kRefused, "-21474836,49 Руб", 0},
      {"refund R8 1e308", kRefund, OleValue::Double(1e308), kInBox, nullptr, 0},
  };
  // Payments 57 + 112 + 0 + 0 + 2 - 250 + 57 + 0, less a refund of 57.
  const char* const kTotal = "-0,79 Руб";
  const std::string dbPath = host::ToUtf8(DataFolder() + u"OperJournal\\journal.db3");
  // The value of a "Сумма:" line of a slip (its first copy) or of the text
  // journal's last block (ANSI); empty when there is none.
  auto amountLine = [](const std::vector<std::string>& lines, const std::string& label) {
    std::string value;
    for (const std::string& line : lines)
      if (line.rfind(label, 0) == 0) value = Trimmed(line.substr(label.size()));
    return value;
  };
  auto sameValue = [](const OleValue& a, const OleValue& b) {
    if (a.type() != b.type()) return false;
    if (a.type() == VT_EMPTY) return true;
    if (a.type() == VT_BSTR) return Text(a) == Text(b);
    const size_t size = a.type() == VT_R4 ? sizeof(float) : sizeof(double);
    return std::memcmp(&a.get().dblVal, &b.get().dblVal, size) == 0;
  };
  auto presser = hostcli::MakeButtonPresser();
  for (const hostcli::HostFpState& state : hostcli::kHostFpStates) {
    SCOPED_TRACE(state.name);
    const std::string hostState = FpStateText(state.control);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      const std::vector<OleValue> args = {OleValue::Text(u"0"),      OleValue::Text(u"4276123456789012"),
                                          r.amount,                  OleValue::Text(u"000007"),
                                          OleValue::Text(u"000000000007"), OleValue::Text(u"000007"),
                                          OleValue::Text(u"")};
      const std::string journalBefore = ReadBytes(TodayJournalFile());
      if (r.outcome == kInBox) presser->Arm(OkText(), "a_emulpos83");
      Outcome o;
      const host::FpControl after = hostcli::UnderHostFpState(state.control, [&] { o = a_.Call(r.method, args); });
      const auto boxes = r.outcome == kInBox ? presser->Disarm() : std::vector<hostcli::PressedWindow>();
      EXPECT_EQ(FpStateText(after), hostState);
      ASSERT_EQ(o.params.size(), 7u);
      const std::string journal = ReadBytes(TodayJournalFile());
      if (r.outcome == kInBox) {
        // A conversion error: the error box, nothing written back or journaled.
        EXPECT_EQ(o.hr, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].texts.back().rfind("EXCEPTION\r\nMethod: ", 0), 0u) << boxes[0].texts.back();
        for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(sameValue(o.params[i], args[i])) << i;
        EXPECT_EQ(journal, journalBefore);
        continue;
      }
      EXPECT_EQ(o.ok(), r.outcome == kAccepted);
      // The payment writes its amount back in the host's type; the refund
      // leaves it as it was. Either way it is the host's value.
      EXPECT_TRUE(sameValue(o.params[2], r.amount)) << S(Text(o.params[2]));
      const std::string slip = S(Text(o.params[6]));
      EXPECT_EQ(amountLine(ByteLines(slip), S(u"Сумма:")), r.slipAmount ? r.slipAmount : "") << slip;
      const std::string block = journal.substr(std::min(journalBefore.size(), journal.size()));
      EXPECT_EQ(amountLine(ByteLines(block), Ansi(u"Сумма:")),
                Ansi(host::FromUtf8(r.slipAmount ? r.slipAmount : "0 Руб")));
      if (r.outcome == kRefused) {
        // No operation: no number, the host's own receipt number and RRN of
        // a refund back as it passed them, the payment's empty.
        const bool refund = r.method == kRefund;
        EXPECT_EQ(S(Text(o.params[3])), refund ? "000007" : "");
        EXPECT_EQ(S(Text(o.params[4])), refund ? "000000000007" : "");
        EXPECT_EQ(S(Text(o.params[5])), "");
        EXPECT_NE(slip.find("ОТКЛОНЕНО"), std::string::npos) << slip;
        EXPECT_EQ(slip.find("RRN:"), std::string::npos) << slip;
        continue;
      }
      sqlite::Database db(dbPath);
      sqlite::Statement row = db.Prepare("Select AMOUNT from journal where ID=?1");
      row.Bind(1, std::stoll(S(Text(o.params[4]))));
      ASSERT_TRUE(row.Step()) << S(Text(o.params[4]));
      EXPECT_EQ(row.Int(0), r.kopecks);
    }
    Outcome settled;
    const host::FpControl after = hostcli::UnderHostFpState(
        state.control, [&] { settled = a_.Call(u"ИтогиДняПоКартам", {OleValue::Text(u"0"), OleValue()}); });
    EXPECT_EQ(FpStateText(after), hostState);
    EXPECT_TRUE(settled.ok());
    const std::string report = S(Text(settled.params[1]));
    EXPECT_NE(report.find(LabelLine(u"ИТОГ:", host::FromUtf8(kTotal))), std::string::npos) << report;
  }
}

// Open gives every user of the machine full access to the data folder
// (journal, text journals, settings files) and the log folder, and none to
// the module's own folder.
TEST(TerminalFolders, OpenSharesTheDataAndLogFoldersOnly) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(DataFolder()), ignored);
  AddIn a;
  ASSERT_EQ(a.Init(), S_OK);
  a.Set(u"UseDialogs", OleValue::Bool(false));
  ASSERT_TRUE(a.Call(u"Подключить", {OleValue()}).ok());

  const std::u16string logFolder = CommonAppData() + u"\\ZemvoEquipment\\LOGs";
  for (const std::u16string& folder : {DataFolder(), logFolder}) {
    SCOPED_TRACE(host::ToUtf8(folder));
    const EveryoneAccess access = ReadEveryoneAccess(folder);
    ASSERT_EQ(access.readResult, static_cast<DWORD>(ERROR_SUCCESS));
    if (!access.hasList) continue;  // no access list: open to all already
    EXPECT_TRUE(access.fullAccess);
    EXPECT_TRUE(access.inherited);
  }
  const EveryoneAccess module = ReadEveryoneAccess(platform::FolderOf(LibraryPath()));
  ASSERT_EQ(module.readResult, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(module.hasList && module.fullAccess);
  a.Call(u"Отключить", {OleValue()});
}

TEST(TerminalClosed, DeclinedPaymentNeedsNoJournalAndAnApprovedOneFails) {
  AddIn a;
  a.Init();
  a.Set(u"UseDialogs", OleValue::Bool(true));
  auto presser = hostcli::MakeButtonPresser();
  presser->Arm(CancelText(), "Подтверждение");
  Outcome declined = a.Call(u"PayByPaymentCard", CardArgs(u"4276123456789012", 5));
  presser->Disarm();
  EXPECT_EQ(declined.hr, S_OK);
  EXPECT_FALSE(declined.result.get().boolVal);
  a.Set(u"UseDialogs", OleValue::Bool(false));
  presser->Arm(OkText(), "a_emulpos83");
  Outcome failed = a.Call(u"PayByPaymentCard", CardArgs(u"4276123456789012", 5));
  auto seen = presser->Disarm();
  EXPECT_EQ(failed.hr, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].texts.back().find("Журнал операций не открыт"), std::string::npos);
}

}  // namespace
}  // namespace emulator::testing
