// TfmPropPage: a COM property page (IPropertyPage) built from the dialog
// template IDD_PROPPAGE. It runs on the property sheet's thread; the two
// links open through the shell. Its methods that call further in run under a
// known floating-point environment, as the add-in object's do; the dialog
// procedure, which the sheet's message loop calls, computes nothing of its
// own and reaches the object only through its methods.
#include "prop_page.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "addin_object.h"
#include "base_driver.h"
#include "custom_base_driver.h"
#include "fp_environment.h"
#include "platform.h"
#include "resource.h"
#include "server.h"

namespace emulator {

// These are declared in prop_page.h for use outside this file; the page shows them in its labels.
const char16_t kFirmName[] = u"Теллун";
const char16_t kMakerPhone[] = u"+7 (000) 000-00-00";
const char16_t kSupportMail[] = u"support@tellun.example";

namespace {

// This text is used both as the dialog window's text and as the title that GetPageInfo copies out.
const char16_t kPageCaption[] = u"Земво-Теллун: Эмулятор эквайринг-терминала";

class TfmPropPage final : public IPropertyPage {
 public:
  // Each live page counts as a server reference, so DllCanUnloadNow keeps the DLL loaded until the
  // destructor takes that reference back.
  TfmPropPage() { ++g_serverReferences; }
  ~TfmPropPage() {
    // Held objects, the page site and the three fonts made in InitFonts are all released here.
    ReleaseObjects();
    if (site_) site_->Release();
    if (font_) DeleteObject(font_);
    if (linkFont_) DeleteObject(linkFont_);
    if (boldFont_) DeleteObject(boldFont_);
    --g_serverReferences;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPage)) {
      *object = static_cast<IPropertyPage*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The object deletes itself when the count reaches zero. The floating-point environment is set
  // first because the destructor calls into other objects.
  ULONG STDMETHODCALLTYPE Release() override {
    const host::KnownFpEnvironment fp;
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    const host::KnownFpEnvironment fp;
    if (site_) site_->Release();
    site_ = site;
    if (site_) site_->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    const host::KnownFpEnvironment fp;
    // Only one dialog may exist at a time, so a second Activate before Deactivate fails.
    // DialogProc stores window_ during WM_INITDIALOG, before CreateDialogParamW returns, so the
    // fonts are already set when the labels are filled.
    if (window_) return E_UNEXPECTED;
    window_ = CreateDialogParamW(ServerModule(), MAKEINTRESOURCEW(IDD_PROPPAGE), parent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (!window_) return E_FAIL;
    if (rect) Move(rect);
    UpdatePropertyPage();
    ShowWindow(window_, SW_SHOW);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Deactivate() override {
    const host::KnownFpEnvironment fp;
    if (window_) DestroyWindow(window_);
    // WM_DESTROY also clears window_. After that, Show, Move and SetObjects leave the window
    // alone.
    window_ = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    const host::KnownFpEnvironment fp;
    if (info == nullptr) return E_POINTER;
    info->cb = sizeof(PROPPAGEINFO);
    // sizeof the array includes the terminating null, so the whole caption is copied into task
    // memory that the caller frees with CoTaskMemFree. If the allocation fails the title is null
    // and S_OK is still returned.
    const size_t bytes = sizeof kPageCaption;
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (info->pszTitle) memcpy(info->pszTitle, kPageCaption, bytes);
    info->size.cx = 424;
    info->size.cy = 240;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    const host::KnownFpEnvironment fp;
    // The previous set is released first. Null entries are skipped, and every kept object is
    // AddRef'd and held until the next SetObjects or destruction.
    ReleaseObjects();
    for (ULONG i = 0; i < count; ++i) {
      if (objects[i] == nullptr) continue;
      objects[i]->AddRef();
      objects_.push_back(objects[i]);
    }
    if (window_) UpdatePropertyPage();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Show(UINT cmd) override {
    const host::KnownFpEnvironment fp;
    if (window_) ShowWindow(window_, cmd);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    const host::KnownFpEnvironment fp;
    if (window_ && rect)
      MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  // The page writes nothing back to the object.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) override {
    const host::KnownFpEnvironment fp;
    // This gives the page's dialog keyboard navigation inside the sheet: S_OK means
    // IsDialogMessageW handled the message.
    return window_ && IsDialogMessageW(window_, msg) ? S_OK : S_FALSE;
  }

 private:
  void ReleaseObjects() {
    for (IUnknown* o : objects_) o->Release();
    objects_.clear();
  }

  // Returns the first held object that answers IPropertyLink, with a reference the caller must
  // Release; returns null when none does.
  IPropertyLink* Link() {
    for (IUnknown* o : objects_) {
      IPropertyLink* link = nullptr;
      if (SUCCEEDED(o->QueryInterface(IID_IPropertyLink, reinterpret_cast<void**>(&link))) && link) return link;
    }
    return nullptr;
  }

  void UpdatePropertyPage() {
    SetWindowTextW(window_, platform::AsWide(kPageCaption));
    SetDlgItemTextW(window_, IDC_LBDESCRIPTION,
                    platform::AsWide(u"Драйвер эмулятора эквайринг-терминала \"Земво:Совместимо\""));
    SetDlgItemTextW(window_, IDC_LBVERSION, platform::AsWide(GetFileVersionStr()));
    SetDlgItemTextW(window_, IDC_LBLADDRESS, platform::AsWide(u"тел/факс.: " + std::u16string(kMakerPhone)));
    SetDlgItemTextW(window_, IDC_LBLURL, platform::AsWide(kMakerWebSite));
    SetDlgItemTextW(window_, IDC_LBLSUPPORTMAIL, platform::AsWide(kSupportMail));
    SetDlgItemTextW(window_, IDC_LBLFIRMNAME, platform::AsWide(kFirmName));
    // The settings button is shown only when the linked object answers CapSettingsDlg with S_OK
    // and true. With no link, or any other result, it is hidden.
    bool settings = false;
    if (IPropertyLink* link = Link()) {
      bool cap = false;
      if (link->CapSettingsDlg(&cap) == S_OK) settings = cap;
      link->Release();
    }
    ShowWindow(GetDlgItem(window_, IDC_BTNSETTINGS), settings ? SW_SHOW : SW_HIDE);
  }

  void OnSettings() {
    if (IPropertyLink* link = Link()) {
      link->ChangeSettings();
      link->Release();
    }
  }

  // The target opens with its shell association; the result of ShellExecuteW is not checked.
  static void Open(const std::u16string& target) {
    ShellExecuteW(GetDesktopWindow(), L"open", platform::AsWide(target), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void InitFonts() {
    // The dialog's own font, or the default GUI font when it has none, is the base for three
    // variants: double-height bold for the firm name, bold for the two labels, and underlined for
    // the two links.
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    GetObjectW(base ? base : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    LOGFONTW bold = lf;
    bold.lfWeight = FW_BOLD;
    bold.lfHeight = lf.lfHeight * 2;
    font_ = CreateFontIndirectW(&bold);
    SendDlgItemMessageW(window_, IDC_LBLFIRMNAME, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    LOGFONTW label = lf;
    label.lfWeight = FW_BOLD;
    boldFont_ = CreateFontIndirectW(&label);
    SendDlgItemMessageW(window_, IDC_LABEL1, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), TRUE);
    SendDlgItemMessageW(window_, IDC_LABEL2, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), TRUE);
    LOGFONTW link = lf;
    link.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectW(&link);
    SendDlgItemMessageW(window_, IDC_LBLURL, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), TRUE);
    SendDlgItemMessageW(window_, IDC_LBLSUPPORTMAIL, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), TRUE);
  }

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      // The page pointer passed as the creation parameter is stored in DWLP_USER so later messages
      // can find the object. Messages arriving before WM_INITDIALOG find none and get FALSE.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      auto* self = reinterpret_cast<TfmPropPage*>(lParam);
      self->window_ = window;
      self->InitFonts();
      return TRUE;
    }
    auto* self = reinterpret_cast<TfmPropPage*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == IDC_BTNSETTINGS && HIWORD(wParam) == BN_CLICKED) {
          self->OnSettings();
          return TRUE;
        }
        if (LOWORD(wParam) == IDC_LBLURL && HIWORD(wParam) == STN_CLICKED) {
          Open(kMakerWebSite);
          return TRUE;
        }
        if (LOWORD(wParam) == IDC_LBLSUPPORTMAIL && HIWORD(wParam) == STN_CLICKED) {
          Open(u"mailto:" + std::u16string(kSupportMail));
          return TRUE;
        }
        break;
      case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        HDC dc = reinterpret_cast<HDC>(wParam);
        // Links are drawn blue and the firm name dark blue, on a transparent background over the
        // button-face brush. Other statics fall through to default drawing.
        if (id == IDC_LBLURL || id == IDC_LBLSUPPORTMAIL) SetTextColor(dc, RGB(0, 0, 255));
        else if (id == IDC_LBLFIRMNAME) SetTextColor(dc, RGB(0, 0, 128));
        else break;
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      case WM_SETCURSOR: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
        if (id == IDC_LBLURL || id == IDC_LBLSUPPORTMAIL) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          // In a dialog procedure a message's own result must go in DWLP_MSGRESULT. TRUE there
          // keeps the hand cursor from being replaced by the default one.
          SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
          return TRUE;
        }
        break;
      }
      case WM_DESTROY:
        self->window_ = nullptr;
        break;
    }
    return FALSE;
  }

  std::atomic<ULONG> refs_{1};
  IPropertyPageSite* site_ = nullptr;
  std::vector<IUnknown*> objects_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HFONT linkFont_ = nullptr;
  HFONT boldFont_ = nullptr;
};

}  // namespace

IUnknown* CreatePropertyPage() { return static_cast<IPropertyPage*>(new TfmPropPage()); }

}  // namespace emulator
