#pragma once
// What a page's script can reach in the embedded browser: IHtmlCallDispatch answers the page's
// external object with the calls registered in one process-wide call map, and
// IHtmlCallDocHostUIHandlerDispatch tells the browser how to look (no context menu, no scroll
// bars, no border). Both live inside the browser host; their counters only count.
#include <windows.h>
#include <oaidl.h>

#include <string>

// A call that takes the script's arguments as they come.
using HtmlRawCall = void (*)(DISPPARAMS* params, VARIANT* result, void* context);
// A call that takes its arguments as narrow texts (thread ANSI code page) and answers one.
using HtmlTextCall = std::string (*)(int count, const char* const* arguments, void* context);

constexpr DISPID kFirstHtmlCallId = 0x100000;
constexpr UINT kMaxHtmlCallArguments = 256;

// Adds or replaces the script name's call; ids below kFirstHtmlCallId are never run.
void RegisterHtmlCall(const std::wstring& name, DISPID id, HtmlRawCall call, void* context);
void RegisterHtmlCall(const std::wstring& name, DISPID id, HtmlTextCall call, void* context);
void ClearHtmlCalls();

class IHtmlCallDispatch : public IDispatch {
 public:
  virtual ~IHtmlCallDispatch() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // The first name's id, or 0 when unknown; always S_OK.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  // Runs the registered call of the id; always S_OK.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  ULONG references_ = 0;
};

// The browser's host-UI interface in its dispatch form (as the documented
// IDocHostUIHandlerDispatch, {425B5AF0-65F1-11D1-9611-0000F81E0D0D}), which the platform
// headers do not declare.
struct IDocHostUIHandlerDispatch : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD id, DWORD x, DWORD y, IUnknown* target,
                                                    IDispatch* object, HRESULT* answer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHostInfo(DWORD* flags, DWORD* double_click) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowUI(DWORD id, IUnknown* active, IUnknown* target,
                                           IUnknown* frame, IUnknown* document,
                                           HRESULT* answer) = 0;
  virtual HRESULT STDMETHODCALLTYPE HideUI() = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateUI() = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableModeless(VARIANT_BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(VARIANT_BOOL activate) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(VARIANT_BOOL activate) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeBorder(long left, long top, long right, long bottom,
                                                 IUnknown* window, VARIANT_BOOL frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(DWORD_PTR window, DWORD message,
                                                         DWORD_PTR wparam, DWORD_PTR lparam,
                                                         BSTR group, DWORD command,
                                                         HRESULT* answer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptionKeyPath(BSTR* key, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDropTarget(IUnknown* target, IUnknown** replacement) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD translate, BSTR url_in, BSTR* url_out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FilterDataObject(IUnknown* object, IUnknown** replacement) = 0;
};
extern const IID IID_IDocHostUIHandlerDispatch;

class IHtmlCallDocHostUIHandlerDispatch : public IDocHostUIHandlerDispatch {
 public:
  // DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME | DOCHOSTUIFLAG_NO3DOUTERBORDER
  static constexpr DWORD kHostFlags = 0x240008;

  virtual ~IHtmlCallDocHostUIHandlerDispatch() = default;
  void SetExternal(IDispatch* external) { external_ = external; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*,
                                            HRESULT* answer) override;
  HRESULT STDMETHODCALLTYPE GetHostInfo(DWORD* flags, DWORD* double_click) override;
  HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*,
                                   HRESULT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE HideUI() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateUI() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnableModeless(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(long, long, long, long, IUnknown*,
                                         VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR,
                                                 DWORD, HRESULT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOptionKeyPath(BSTR*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDropTarget(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override;
  HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FilterDataObject(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

 private:
  ULONG references_ = 0;
  IDispatch* external_ = nullptr;
};
