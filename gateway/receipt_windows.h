// The windows that show a service receipt to the cashier: a message box or
// the driver's receipt dialog (resource 2000), both modal on the calling
// thread and owned by the first top-level window of the process. Texts and
// captions are 8-bit and go through the system's ANSI window functions.
#pragma once

#include <windows.h>

#include <string>

namespace gateway {

// The first top-level window of this process in the desktop's order; null
// when the process has none.
HWND OwnerWindow();

// Returns when the cashier closed the window.
void ShowReceiptBox(const std::string& text, const std::string& caption);
void ShowReceiptDialog(const std::string& text, const std::string& caption);

INT_PTR CALLBACK ReceiptDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// This library's own module handle.
HMODULE OwnModuleHandle();

}  // namespace gateway
