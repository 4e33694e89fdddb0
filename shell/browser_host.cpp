/*
 * Hosts a web browser control inside a window and decides what becomes of its page. A timer starts
 * the navigation, the control reports back through the Events sink, and the host then shows the
 * page, switches to the error page or leaves its own background visible. WebBrowserSite keeps the
 * control's window together with a counted reference to the browser, and the handlers test site_
 * before using it. Links that ask for a new window are cancelled and passed to OpenLinkTarget
 * instead.
 */
#include "shell/browser_host.h"

#include <exdispid.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlobj.h>

#include "toolkit/links.h"

namespace {

constexpr wchar_t kHostClass[] = L"CWHHtmlContainerWindow";
// Events::QueryInterface compares against this, so a caller asking for this interface receives the
// sink's IDispatch.
const IID kBrowserEventsId = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// The BSTR an event argument holds directly or by reference, or null.
BSTR TextOf(const VARIANT& argument) {
  // The string still belongs to the event's argument: callers must not free it, and must copy it
  // if they need it after the event.
  if (argument.vt == VT_BSTR) return argument.bstrVal;
  if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr &&
      argument.pvarVal->vt == VT_BSTR) {
    return argument.pvarVal->bstrVal;
  }
  return nullptr;
}

// Sets the caller's flag through the pointer in the argument. An argument of another type is left
// alone, and then nothing is cancelled.
void Cancel(const VARIANT& argument) {
  if (argument.vt == (VT_BYREF | VT_BOOL) && argument.pboolVal != nullptr) {
    *argument.pboolVal = VARIANT_TRUE;
  }
}

}  // namespace

WebBrowserSite::WebBrowserSite(HWND window, IWebBrowser2* browser)
    : window_(window), browser_(browser) {
  // Balanced by the Release in the destructor. The window is not owned in this way: the host
  // destroys it in OnDestroy.
  if (browser_ != nullptr) browser_->AddRef();
}

WebBrowserSite::~WebBrowserSite() {
  if (browser_ != nullptr) browser_->Release();
}

void WebBrowserSite::Navigate(const std::wstring& address) {
  if (browser_ == nullptr) return;
  // Set before the navigation starts, so that dropped files do not replace the page and the
  // control shows no dialogs of its own.
  browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
  browser_->put_Silent(VARIANT_TRUE);
  BSTR url = ::SysAllocStringLen(address.data(), UINT(address.size()));
  // An empty variant stands for an omitted argument; the four optional ones share it.
  VARIANT empty;
  ::VariantInit(&empty);
  browser_->Navigate(url, &empty, &empty, &empty, &empty);
  ::SysFreeString(url);
}

// Finds the window that displays the document by asking the browser for its shell window and
// descending two child classes. It returns null while any of these is absent, so callers must be
// ready for that. The interfaces obtained on the way are released before the search.
HWND WebBrowserSite::PageWindow() const {
  if (browser_ == nullptr) return nullptr;
  IServiceProvider* services = nullptr;
  if (FAILED(browser_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) {
    return nullptr;
  }
  IOleWindow* shell_window = nullptr;
  HWND shell = nullptr;
  if (SUCCEEDED(services->QueryService(SID_SShellBrowser, IID_IOleWindow,
                                       reinterpret_cast<void**>(&shell_window)))) {
    shell_window->GetWindow(&shell);
    shell_window->Release();
  }
  services->Release();
  // A null parent would make FindWindowExW search the desktop's children and could find another
  // program's window. The test on view below has the same purpose.
  if (shell == nullptr) return nullptr;
  HWND view = ::FindWindowExW(shell, nullptr, L"Shell DocObject View", nullptr);
  return view != nullptr ? ::FindWindowExW(view, nullptr, L"Internet Explorer_Server", nullptr)
                         : nullptr;
}

CWHHtmlContainerWindow::CWHHtmlContainerWindow() = default;

CWHHtmlContainerWindow::~CWHHtmlContainerWindow() = default;

HWND CWHHtmlContainerWindow::CreateHost(HWND parent, const RECT& rect) {
  // Calling this again returns the existing window, and the new parent and rect are then ignored.
  if (hwnd() != nullptr) return hwnd();
  kvw::RegisterClassOnce(kHostClass, 0, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)), nullptr);
  return CreateBoundWindow(kHostClass, parent, &rect, L"", kTraits, 0, 0);
}

HRESULT CWHHtmlContainerWindow::Events::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (::IsEqualIID(riid, IID_IDispatch) || ::IsEqualIID(riid, IID_IUnknown) ||
      ::IsEqualIID(riid, kBrowserEventsId)) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CWHHtmlContainerWindow::Events::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                               VARIANT*, EXCEPINFO*, UINT*) {
  switch (id) {
    case DISPID_NAVIGATECOMPLETE2:
      host_->OnNavigateComplete();
      break;
    case DISPID_NAVIGATEERROR:
      // The handlers index the array up to 3 without checking, so an event with an unexpected
      // shape is dropped here.
      if (params != nullptr && params->cArgs == 5 && params->rgvarg != nullptr) {
        host_->OnNavigateError(*params);
      }
      break;
    case DISPID_NEWWINDOW3:
      if (params != nullptr && params->cArgs == 5 && params->rgvarg != nullptr) {
        host_->OnNewWindow(*params);
      }
      break;
    default:
      break;
  }
  // Events that are not handled also report success.
  return S_OK;
}

void CWHHtmlContainerWindow::OnNavigateComplete() {
  // The page window appears once a navigation completes, unless an error was recorded. Moving to
  // the error page records none, so that page is shown by this same path.
  if (navigation_error_ == 0 && site_ != nullptr) ::ShowWindow(site_->Window(), SW_SHOW);
}

// NavigateError(pDisp, URL, Frame, StatusCode, Cancel): the array holds them last first.
void CWHHtmlContainerWindow::OnNavigateError(const DISPPARAMS& params) {
  // With five arguments in reverse order, Cancel is at index 0 and the URL at 5 - 1 - 1 = 3.
  // Cancelling keeps the control from showing its own error page.
  Cancel(params.rgvarg[0]);
  BSTR failed = TextOf(params.rgvarg[3]);
  if (failed != nullptr && !error_page_.empty() && site_ != nullptr) {
    BSTR page = ::SysAllocStringLen(page_address_.data(), UINT(page_address_.size()));
    // The error page replaces only the host's own page. If the error page itself fails, its
    // address differs from page_address_, so the code falls through to the flag instead of
    // navigating to it again.
    const bool same = ::VarBstrCmp(failed, page, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    ::SysFreeString(page);
    if (same) {
      site_->Navigate(error_page_);
      return;
    }
  }
  // From here on OnNavigateComplete leaves the page window hidden, and OnPaint fills the area with
  // the background as long as it is not visible.
  navigation_error_ = 1;
}

// NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): no browser window opens; a web
// or mail address goes to the system's browser, anything else (files, programs) nowhere.
void CWHHtmlContainerWindow::OnNewWindow(const DISPPARAMS& params) {
  // Here Cancel is the second argument, so it is at index 3, and the URL, the last one, is at
  // index 0.
  Cancel(params.rgvarg[3]);
  BSTR url = TextOf(params.rgvarg[0]);
  if (url != nullptr) OpenLinkTarget(std::wstring(url, ::SysStringLen(url)));
}

LRESULT CWHHtmlContainerWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // The window goes first because its handle is read through site_. It may already be gone, hence
  // the IsWindow test.
  if (site_ != nullptr && ::IsWindow(site_->Window())) ::DestroyWindow(site_->Window());
  site_.reset();
  return 0;
}

LRESULT CWHHtmlContainerWindow::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint = {};
  HDC dc = ::BeginPaint(hwnd(), &paint);
  // The fill is skipped while the page window covers the area. BeginPaint and EndPaint run either
  // way, since an update region that is not validated would bring WM_PAINT back again and again.
  if (site_ == nullptr || !::IsWindowVisible(site_->Window())) {
    RECT client;
    ::GetClientRect(hwnd(), &client);
    HBRUSH brush = ::CreateSolidBrush(background_);
    ::FillRect(dc, &client, brush);
    ::DeleteObject(brush);
  }
  ::EndPaint(hwnd(), &paint);
  return 0;
}

LRESULT CWHHtmlContainerWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  if (site_ == nullptr) return 0;
  RECT client;
  ::GetClientRect(hwnd(), &client);
  ::MoveWindow(site_->Window(), 0, 0, client.right, client.bottom, TRUE);
  return 0;
}

LRESULT CWHHtmlContainerWindow::OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (wparam != kNavigateTimer) {
    // Leaves other timers to whatever handles the message next.
    handled = FALSE;
    return 0;
  }
  ::KillTimer(hwnd(), kNavigateTimer);
  // The timer has been stopped by now, so it starts the navigation once instead of repeating it at
  // every interval.
  if (site_ != nullptr) site_->Navigate(page_address_);
  return 0;
}

LRESULT CWHHtmlContainerWindow::OnMouseWheel(UINT, WPARAM wparam, LPARAM, BOOL&) {
  if (site_ == nullptr) return 0;
  // Looked up for each message rather than stored, as the control can replace its inner windows.
  // Only the sign of the wheel movement counts: -120 and -360 both scroll one line down.
  HWND page = site_->PageWindow();
  if (page == nullptr) return 0;
  ::OutputDebugStringW(L"\x53D1\x9001\x6D88\x606F");
  ::SendMessageW(page, WM_VSCROLL, GET_WHEEL_DELTA_WPARAM(wparam) < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
  return 0;
}

// Obtains the interface pointers from the two member objects once, for the lifetime of the host.
// The destructor releases them and skips one that is null.
CWHHtmlContainerWindow2::CWHHtmlContainerWindow2() {
  calls_.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&call_pointer_));
  ui_handler_.QueryInterface(IID_IDocHostUIHandlerDispatch, reinterpret_cast<void**>(&ui_pointer_));
}

CWHHtmlContainerWindow2::~CWHHtmlContainerWindow2() {
  if (call_pointer_ != nullptr) call_pointer_->Release();
  if (ui_pointer_ != nullptr) ui_pointer_->Release();
}
