// Helper program of the journal tests: a second cashier's process. It
// creates the emulator the way the host does (the host stand-in's COM path),
// opens it with dialogs off and pays <count> payments of <first> hundredths
// of a rouble, one hundredth more each time; then it writes the RRN of each,
// one a line, to <output file>. With "complete", after each payment it also
// runs a completion of that payment's RRN (approved, or transaction not
// found once a settlement took the payment) and one of an RRN no journal
// holds (transaction not found), both of the payment's amount.
//   emulator_payer <count> <first> <output file> [complete]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "com_component.h"
#include "ole_value.h"
#include "paths.h"

int main(int argc, char** argv) {
  const bool complete = argc == 5 && std::string(argv[4]) == "complete";
  if (argc != 4 && !complete) {
    std::fprintf(stderr, "usage: emulator_payer <count> <first> <output file> [complete]\n");
    return 2;
  }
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
    for (int i = 0; i < count && status == 0; ++i) {
      const hostcli::CallOutcome paid =
          emulator->Call(u"ОплатитьПлатежнойКартой",
                         {Value::Text(u"0"), Value::Text(u"4276123456789012"), Value::Float((first + i) / 100.0),
                          Value::Empty(), Value::Empty(), Value::Empty(), Value::Empty()});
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
