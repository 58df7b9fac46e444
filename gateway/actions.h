// The service actions the driver offers the host: their table, the actions
// XML, the choice between the receipt box and the receipt dialog, and the
// line-end conversion of the dialog's text. Plain values, no windows here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

enum class ReceiptWindow { None, Box, Dialog };

struct ServiceAction {
  const char16_t* name;           // what DoAdditionalAction receives
  int32_t code;                   // request code
  const char16_t* menuCaption;    // caption in the actions XML
  const char16_t* windowCaption;  // caption of the receipt window
  ReceiptWindow windowWithoutModule;
  bool listed;                    // shown in the actions XML
};

constexpr int kServiceActionCount = 19;
extern const ServiceAction kServiceActions[kServiceActionCount];

// Exact, case-sensitive lookup; null when absent.
const ServiceAction* FindServiceAction(std::u16string_view name);

// The actions XML: one line, the 18 listed actions in table order.
std::u16string ActionsXml();

// Where a successful action's receipt goes: nothing for an empty receipt;
// with an open module the dialog for more than 20 line feeds, else the box;
// without one the window of the action's row.
ReceiptWindow ChooseReceiptWindow(const ServiceAction& action, std::string_view receipt,
                                  bool moduleOpen);

// Every line feed becomes CR LF; a CR already before a line feed is kept,
// so it doubles.
std::u16string ToCrLf(std::u16string_view text);

// Names of the two actions with rules of their own.
extern const char16_t kActionCopyCheck[];
extern const char16_t kActionLoadApplicationAndParameters[];
// Result field 23 with this value makes LoadApplicationAndParameters succeed.
constexpr int32_t kSoftwareLoadedCode = 957;

}  // namespace gateway
