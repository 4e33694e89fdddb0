#pragma once
// The embedded browser host: a child window that would show a page in the system's WebBrowser
// control, paint its background colour when the page fails, hand links meant for a new window to
// the system's browser (web and mail addresses only) and give page script the html calls. Nothing
// in the program creates its window or gives it a page, so it stays idle; whoever embeds a control
// gives the host a BrowserSite and advises the host's event sink on the control.
#include <windows.h>
#include <exdisp.h>

#include <memory>
#include <string>

#include "shell/html_call_dispatch.h"
#include "toolkit/window/window_base.h"

// The browser control as the host uses it.
class BrowserSite {
 public:
  virtual ~BrowserSite() = default;
  // The window that holds the control.
  virtual HWND Window() const = 0;
  // No drop target, no script-error dialogs, then the address.
  virtual void Navigate(const std::wstring& address) = 0;
  // The window that scrolls the page ("Internet Explorer_Server"), or null.
  virtual HWND PageWindow() const = 0;
};

// The site over a WebBrowser control's IWebBrowser2, held in the given window.
class WebBrowserSite : public BrowserSite {
 public:
  WebBrowserSite(HWND window, IWebBrowser2* browser);
  ~WebBrowserSite() override;
  HWND Window() const override { return window_; }
  void Navigate(const std::wstring& address) override;
  HWND PageWindow() const override;

 private:
  HWND window_;
  IWebBrowser2* browser_;
};

class CWHHtmlContainerWindow : public kvw::WindowBase {
 public:
  static constexpr DWORD kTraits = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  static constexpr UINT_PTR kNavigateTimer = 1;

  CWHHtmlContainerWindow();
  ~CWHHtmlContainerWindow() override;

  HWND CreateHost(HWND parent, const RECT& rect);
  void SetSite(std::unique_ptr<BrowserSite> site) { site_ = std::move(site); }
  void SetPageAddress(const std::wstring& address) { page_address_ = address; }
  void SetErrorPage(const std::wstring& address) { error_page_ = address; }
  void SetBackground(COLORREF colour) { background_ = colour; }
  bool navigation_failed() const { return navigation_error_ != 0; }
  // The sink for the control's DWebBrowserEvents2.
  IDispatch* events() { return &events_; }

  KV_BEGIN_MSG_MAP(CWHHtmlContainerWindow)
    KV_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    KV_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_SIZE, OnSize)
    KV_MESSAGE_HANDLER(WM_TIMER, OnTimer)
    KV_MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
  KV_END_MSG_MAP()

 private:
  class Events : public IDispatch {
   public:
    explicit Events(CWHHtmlContainerWindow* host) : host_(host) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                     EXCEPINFO*, UINT*) override;

   private:
    CWHHtmlContainerWindow* host_;
  };

  void OnNavigateComplete();
  void OnNavigateError(const DISPPARAMS& params);
  void OnNewWindow(const DISPPARAMS& params);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnMouseWheel(UINT, WPARAM wparam, LPARAM, BOOL&);

  std::unique_ptr<BrowserSite> site_;
  std::wstring page_address_;
  int navigation_error_ = 0;
  COLORREF background_ = 0xFFFFFF;
  std::wstring error_page_;
  Events events_{this};
};

// The host with the page's script interfaces.
class CWHHtmlContainerWindow2 : public CWHHtmlContainerWindow {
 public:
  CWHHtmlContainerWindow2();
  ~CWHHtmlContainerWindow2() override;
  IDispatch* call_dispatch() const { return call_pointer_; }
  IDispatch* ui_handler() const { return ui_pointer_; }

 private:
  IHtmlCallDispatch calls_;
  IHtmlCallDocHostUIHandlerDispatch ui_handler_;
  IDispatch* call_pointer_ = nullptr;
  IDispatch* ui_pointer_ = nullptr;
};
