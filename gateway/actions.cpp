// Service action table, actions XML and receipt-window rules; see actions.h.
#include "actions.h"

#include <algorithm>

namespace gateway {

const char16_t kActionCopyCheck[] = u"CopyCheck";
const char16_t kActionLoadApplicationAndParameters[] = u"LoadApplicationAndParameters";

namespace {
// B and D are shorthand for the windowWithoutModule column of the table below.
constexpr ReceiptWindow B = ReceiptWindow::Box;
constexpr ReceiptWindow D = ReceiptWindow::Dialog;
}  // namespace

// CDKey and CDSSLKey begin with the Cyrillic Es in the menu, the Latin C in
// the window caption; LoadPapameters is the name hosts already use.
const ServiceAction kServiceActions[kServiceActionCount] = {
    {u"EchoTest", 24, u"Эхо-тест", u"Эхо-Тест", B, true},
    {u"HostTest", 58, u"Тест связи с ПЦ", u"Тест связи с ПЦ", B, true},
    {u"GetWorkKey", 5, u"Запрос рабочего ключа", u"Запрос рабочего ключа", B, true},
    {u"LastCheck", 42, u"Последний чек", u"Последний чек", D, true},
    {u"CopyCheck", 32, u"Копия чека по номеру", u"Копия чека", D, true},
    {u"SmallReport", 33, u"Краткий отчет", u"Краткий отчет", D, true},
    {u"BigReport", 34, u"Полный отчет", u"Полный отчет", D, true},
    {u"PushOffCancel", 40, u"Выгрузка автоотмен", u"Выгрузка оффлайн отмен", B, true},
    {u"Settlement", 4, u"Сверка итогов", u"Сверка итогов", D, true},
    {u"LoadApplicationAndParameters", 28, u"Загрузка ПО и параметров", u"Загрузка ПО и параметров",
     B, true},
    {u"LoadApplication", 36, u"Загрузка ПО", u"Загрузка ПО", B, true},
    {u"LoadPapameters", 35, u"Загрузка параметров", u"Загрузка параметров", B, true},
    {u"ClearCashVUV", 56, u"Очистить Кэш VUV", u"Очистить Кэш VUV", B, true},
    {u"CDKey", 55, u"\u0421D ключей", u"CD ключей", B, true},
    {u"CDSSLKey", 54, u"\u0421D SSL ключей", u"CD SSL ключей", B, true},
    {u"GetVars", 52, u"Переменные", u"Переменные", D, true},
    {u"GetAccessPoint", 53, u"Точки доступа", u"Точки доступа", D, true},
    {u"TerminalInfo", 51, u"Инфо терминала", u"Инфо терминала", D, true},
    {u"MenuAdministrator", 29, u"", u"Меню администратора", D, false},
};

// Scans the rows in table order and compares whole names, so a different case or an extra space
// finds nothing. With unique names the first match is the only one.
const ServiceAction* FindServiceAction(std::u16string_view name) {
  for (const ServiceAction& a : kServiceActions)
    if (name == a.name) return &a;
  return nullptr;
}

std::u16string ActionsXml() {
  // The declaration and the opening tag are one piece, and each entry starts with a tab and ends
  // with a space, so the result contains no line break. Rows whose listed flag is false are left
  // out; in this table that is only MenuAdministrator, which also has an empty menu caption. Names
  // and captions are inserted as they stand.
  std::u16string xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Actions>";
  for (const ServiceAction& a : kServiceActions) {
    if (!a.listed) continue;
    xml += u"\t<Action Name=\"";
    xml += a.name;
    xml += u"\" Caption=\"";
    xml += a.menuCaption;
    xml += u"\" /> ";
  }
  xml += u"</Actions>";
  return xml;
}

ReceiptWindow ChooseReceiptWindow(const ServiceAction& action, std::string_view receipt,
                                  bool moduleOpen) {
  // The empty-receipt check comes first, so it applies whether or not the module is open.
  if (receipt.empty()) return ReceiptWindow::None;
  if (!moduleOpen) return action.windowWithoutModule;
  // Only '\n' is counted, so a CR LF pair counts once. A receipt with 20 line feeds goes to the
  // box and one with 21 goes to the dialog.
  const auto lineFeeds = std::count(receipt.begin(), receipt.end(), '\n');
  return lineFeeds > 20 ? ReceiptWindow::Dialog : ReceiptWindow::Box;
}

std::u16string ToCrLf(std::u16string_view text) {
  std::u16string out;
  // Reserves one extra unit for every 16 input units, so a 32-unit text reserves 34. If there are
  // more line feeds than that, the string simply grows.
  out.reserve(text.size() + text.size() / 16);
  for (char16_t c : text) {
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

}  // namespace gateway
