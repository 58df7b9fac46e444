// The windows that show a service receipt to the cashier: a message box or
// the driver's receipt dialog (resource 2000), both modal on the calling
// thread and owned by the first top-level window of the process. The
// module's receipt is read in the system's ANSI code page, as the system's
// 8-bit windows read it, so it shows the same before and after SetLocale
// (which changes only the C run time's conversions).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace gateway {

// The first top-level window of this process in the desktop's order; null
// when the process has none.
HWND OwnerWindow();

// `receipt` is the module's 8-bit text. Returns when the cashier closed the window.
void ShowReceiptBox(std::string_view receipt, const std::u16string& caption);
// Line feeds become CR LF for the dialog's edit (a CR before one doubles).
void ShowReceiptDialog(std::string_view receipt, const std::u16string& caption);

INT_PTR CALLBACK ReceiptDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// This library's own module handle.
HMODULE OwnModuleHandle();

}  // namespace gateway
