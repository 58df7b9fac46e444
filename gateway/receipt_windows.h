// The windows that show a service receipt to the cashier: a message box or
// the driver's receipt dialog (resource 2000), both modal on the calling
// thread and owned by the first top-level window of the process. Texts are
// wide, so a receipt reads the same whatever the system's ANSI code page.
#pragma once

#include <windows.h>

#include <string>

namespace gateway {

// The first top-level window of this process in the desktop's order; null
// when the process has none.
HWND OwnerWindow();

// Returns when the cashier closed the window.
void ShowReceiptBox(const std::u16string& text, const std::u16string& caption);
// Line feeds become CR LF for the dialog's edit (a CR before one doubles).
void ShowReceiptDialog(const std::u16string& text, const std::u16string& caption);

INT_PTR CALLBACK ReceiptDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// This library's own module handle.
HMODULE OwnModuleHandle();

}  // namespace gateway
