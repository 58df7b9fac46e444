// Helper program of the journal tests: a second cashier's process. It
// creates the emulator the way the host does (the host stand-in's COM path),
// opens it with dialogs off and pays <count> payments of <first> hundredths
// of a rouble, one hundredth more each time; then it writes the RRN of each,
// one a line, to <output file>. With "complete", after each payment it also
// runs a completion of that payment's RRN (approved, or transaction not
// found once a settlement took the payment) and one of an RRN no journal
// holds (transaction not found), both of the payment's amount. With
// "press <button>", a payment that fails is answered in its error box by
// pressing <button>, and the payer goes on; each payment's line then reads
// "<milliseconds it took> TAB <RRN, empty when it failed> TAB <the error
// box's text, its line breaks as |>"; with a stop file too, it pays until
// that file exists (at most <count> payments).
//   emulator_payer <count> <first> <output file> [complete | press <button> [<stop file>]]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "button_presser.h"
#include "com_component.h"
#include "ole_value.h"
#include "paths.h"
#include "platform.h"

namespace {

// The box's last text (its message) with each line break as "|".
std::string BoxText(const std::vector<hostcli::PressedWindow>& boxes) {
  std::string text = boxes.empty() || boxes[0].texts.empty() ? "" : boxes[0].texts.back();
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.replace(at, 2, "|");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool complete = argc == 5 && std::string(argv[4]) == "complete";
  const bool press = (argc == 6 || argc == 7) && std::string(argv[4]) == "press";
  if (argc != 4 && !complete && !press) {
    std::fprintf(stderr,
                 "usage: emulator_payer <count> <first> <output file> [complete | press <button> [<stop file>]]\n");
    return 2;
  }
  const std::wstring stop = argc == 7 ? emulator::platform::AsWide(emulator::platform::FromAnsi(argv[6])) : L"";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  {
    std::string error;
    auto emulator = hostcli::OpenComComponent(hostcli::ExecutableFolder() + "a_emulpos83.dll",
                                              u"AddIn.a_emulpos83", &error);
    if (!emulator || !emulator->Init()) {
      std::fprintf(stderr, "emulator_payer: %s\n", error.c_str());
      CoUninitialize();
      return 1;
    }
    using hostcli::Value;
    emulator->Call(u"УстановитьПараметр", {Value::Text(u"UseDialogs"), Value::Bool(false)});
    if (!emulator->Call(u"Подключить", {Value::Empty()}).result.boolean) status = 1;
    std::ofstream out(argv[3]);
    const int count = std::atoi(argv[1]);
    const int first = std::atoi(argv[2]);
    const std::unique_ptr<hostcli::ButtonPresser> presser = press ? hostcli::MakeButtonPresser() : nullptr;
    // The button's name came through the ANSI code page ("ОК" in 1251).
    const std::string button = press ? host::ToUtf8(emulator::platform::FromAnsi(argv[5])) : "";
    for (int i = 0; i < count && status == 0; ++i) {
      if (!stop.empty() && GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) break;
      if (presser) presser->Arm(button, "a_emulpos83");
      const auto started = std::chrono::steady_clock::now();
      const hostcli::CallOutcome paid =
          emulator->Call(u"ОплатитьПлатежнойКартой",
                         {Value::Text(u"0"), Value::Text(u"4276123456789012"), Value::Float((first + i) / 100.0),
                          Value::Empty(), Value::Empty(), Value::Empty(), Value::Empty()});
      if (presser) {
        const auto took = std::chrono::steady_clock::now() - started;
        const bool approved = paid.called && paid.result.boolean && paid.params.size() >= 5;
        out << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << "\t"
            << (approved ? host::ToUtf8(paid.params[4].text) : "") << "\t" << BoxText(presser->Disarm()) << "\n";
        continue;
      }
      if (!paid.called || !paid.result.boolean || paid.params.size() < 5) {
        status = 1;
        break;
      }
      out << host::ToUtf8(paid.params[4].text) << "\n";
      if (!complete) continue;
      for (const std::u16string& rrn : {paid.params[4].text, std::u16string(u"999999999999")}) {
        const hostcli::CallOutcome completed =
            emulator->Call(u"ЗавершитьПреавторизациюПоПлатежнойКарте",
                           {Value::Text(u"0"), Value::Text(u""), Value::Float((first + i) / 100.0), Value::Text(u""),
                            Value::Text(rrn), Value::Text(u""), Value::Text(u"")});
        if (!completed.called) status = 1;
      }
    }
    emulator->Call(u"Отключить", {Value::Text(u"0")});
    emulator->Done();
  }
  CoUninitialize();
  return status;
}
