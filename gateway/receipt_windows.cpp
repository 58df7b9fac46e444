// Receipt box and receipt dialog; see receipt_windows.h.
#include "receipt_windows.h"

#include <vector>

#include "actions.h"
#include "receipt_dialog.h"

namespace gateway {
namespace {

// Handed to the dialog procedure just before the dialog opens; read once
// while it initialises, on the same thread.
const wchar_t* g_dialogCaption = nullptr;
// Both pointers point into strings that ShowReceiptDialog owns, so they are valid only while
// DialogBoxParamW runs.
const wchar_t* g_dialogText = nullptr;

// Relies on wchar_t being a 16-bit unit on Windows, so that char16_t text can be passed to the
// wide API unchanged.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The module's receipt in the system's ANSI code page.
std::u16string FromAnsiCodePage(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call, with no buffer, returns the number of UTF-16 units needed; the second call
  // fills a string of exactly that size. A failed conversion shows empty text.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<wchar_t*>(wide.data()), n);
  return wide;
}

BOOL CALLBACK CollectOwnWindows(HWND window, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Returning TRUE keeps the enumeration going, so every top-level window of this process is
  // collected.
  if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

}  // namespace

HWND OwnerWindow() {
  std::vector<HWND> windows;
  EnumWindows(CollectOwnWindows, reinterpret_cast<LPARAM>(&windows));
  return windows.empty() ? nullptr : windows.front();
}

HMODULE OwnModuleHandle() {
  HMODULE module = nullptr;
  // Finds the module that holds ReceiptDialogProc's address, which is this library, without adding
  // a reference that would later need releasing.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ReceiptDialogProc), &module))
    return nullptr;
  return module;
}

void ShowReceiptBox(std::string_view receipt, const std::u16string& caption) {
  MessageBoxW(OwnerWindow(), Wide(FromAnsiCodePage(receipt)), Wide(caption), MB_OK);
}

void ShowReceiptDialog(std::string_view receipt, const std::u16string& caption) {
  HMODULE module = OwnModuleHandle();
  // Without the module handle the dialog resource cannot be loaded, so a message box shows the
  // receipt instead.
  if (module == nullptr) {
    ShowReceiptBox(receipt, caption);
    return;
  }
  // g_dialogText points into `shown`, which lives until this function returns, after the dialog
  // has closed.
  const std::u16string shown = ToCrLf(FromAnsiCodePage(receipt));
  g_dialogCaption = Wide(caption);
  g_dialogText = Wide(shown);
  DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_RECEIPT), OwnerWindow(), ReceiptDialogProc, 0);
  g_dialogCaption = nullptr;
  g_dialogText = nullptr;
}

INT_PTR CALLBACK ReceiptDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      RECT desktop{}, own{};
      GetWindowRect(GetDesktopWindow(), &desktop);
      GetWindowRect(dialog, &own);
      // Centres the dialog on the desktop. For example, a 1920x1080 desktop and a 400x300 dialog
      // give x = 760 and y = 390.
      const int x = desktop.right / 2 - (own.right - own.left) / 2;
      const int y = desktop.bottom / 2 - (own.bottom - own.top) / 2;
      if (!SetWindowPos(dialog, HWND_TOP, x, y, 0, 0, SWP_NOSIZE)) return TRUE;
      SetFocus(GetDlgItem(dialog, IDC_RECEIPT_TEXT));
      if (g_dialogCaption == nullptr || !SetWindowTextW(dialog, g_dialogCaption)) return TRUE;
      if (g_dialogText == nullptr || !SetDlgItemTextW(dialog, IDC_RECEIPT_TEXT, g_dialogText))
        return TRUE;
      // Returning FALSE keeps the focus that SetFocus gave the receipt edit.
      return FALSE;  // focus stays on the edit
    }
    case WM_COMMAND:
      // wParam is compared as a whole, so only a notification code of 0 matches, as an OK click or
      // the Esc key sends.
      if (wParam == IDOK || wParam == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace gateway
