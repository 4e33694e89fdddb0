/*
 * Lets page script call functions of the program by name. The script engine first turns a name
 * into an id with GetIDsOfNames, then passes that id to Invoke, which looks it up in one table
 * shared by the whole process. A raw call gets the script's arguments untouched; a text call gets
 * them as narrow strings, and its answer goes back as a BSTR. A second object answers the
 * browser's questions about menus, flags and the external object. The table has no lock, so
 * registering and calling must not overlap on different threads.
 */
#include "shell/html_call_dispatch.h"


#include <map>
#include <vector>

const IID IID_IDocHostUIHandlerDispatch = {
    0x425B5AF0, 0x65F1, 0x11D1, {0x96, 0x11, 0x00, 0x00, 0xF8, 0x1E, 0x0D, 0x0D}};

namespace {

// DWebBrowserEvents2, under which the browser asks its event sinks for themselves.
const IID kBrowserEventsId = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// One of the two function pointers is set and the other is null, depending on the overload that
// registered the call.
struct CallRecord {
  DISPID id;
  HtmlRawCall raw;
  HtmlTextCall text;
  void* context;
};

// Built on first use, so a call can be registered even from another file's static initialiser.
std::map<std::wstring, CallRecord>& CallMap() {
  static std::map<std::wstring, CallRecord> calls;
  return calls;
}

// Measures first, then fills. The length comes from the BSTR itself, so embedded nulls survive and
// a null BSTR counts as empty.
std::string Narrow(BSTR text) {
  const int length = int(::SysStringLen(text));
  if (length == 0) return std::string();
  const int needed = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(size_t(needed > 0 ? needed : 0), '\0');
  ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

// Empty text gives an empty BSTR, not null; null means that the allocation failed. The caller owns
// the result.
BSTR Wide(const std::string& text) {
  const int needed = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  BSTR wide = ::SysAllocStringLen(nullptr, UINT(needed > 0 ? needed : 0));
  if (wide != nullptr && needed > 0) {
    ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), wide, needed);
  }
  return wide;
}

// A BSTR copy of each argument in call order (the last array element first); false when any
// argument has no text form, so nothing reads a number or an object as a string.
bool ArgumentsAsTexts(const DISPPARAMS& params, std::vector<std::string>& texts) {
  // Counts down without wrapping: two arguments visit index 1, then 0, and none skips the loop.
  for (UINT i = params.cArgs; i-- > 0;) {
    VARIANT copy;
    ::VariantInit(&copy);
    // Converts into a copy and leaves the script's argument alone. On failure the texts gathered
    // so far stay in the vector, so the caller must not use them.
    if (FAILED(::VariantChangeType(&copy, &params.rgvarg[i], 0, VT_BSTR)) || copy.vt != VT_BSTR) {
      ::VariantClear(&copy);
      return false;
    }
    texts.push_back(Narrow(copy.bstrVal));
    ::VariantClear(&copy);
  }
  return true;
}

void RunTextCall(const CallRecord& record, DISPPARAMS* params, VARIANT* result) {
  // Missing parameters count as no arguments, and the function still runs.
  const UINT count = params != nullptr ? params->cArgs : 0;
  if (count > kMaxHtmlCallArguments || (count > 0 && params->rgvarg == nullptr)) return;
  std::vector<std::string> texts;
  if (count > 0 && !ArgumentsAsTexts(*params, texts)) return;
  // Collected only once all texts are in place, since a growing vector would move the strings and
  // leave these pointers dangling.
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());
  const std::string answer = record.text(int(count), arguments.data(), record.context);
  if (result == nullptr) return;
  ::VariantClear(result);
  result->vt = VT_BSTR;
  result->bstrVal = Wide(answer);
}

}  // namespace

// A name registered again replaces its earlier record. The context is kept as a bare pointer and
// must stay valid as long as the record can be called.
void RegisterHtmlCall(const std::wstring& name, DISPID id, HtmlRawCall call, void* context) {
  CallMap()[name] = CallRecord{id, call, nullptr, context};
}

void RegisterHtmlCall(const std::wstring& name, DISPID id, HtmlTextCall call, void* context) {
  CallMap()[name] = CallRecord{id, nullptr, call, context};
}

void ClearHtmlCalls() { CallMap().clear(); }

HRESULT IHtmlCallDispatch::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (::IsEqualIID(riid, IID_IDispatch) || ::IsEqualIID(riid, kBrowserEventsId)) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT IHtmlCallDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Only the first name is looked up; any further ones would name parameters.
  if (count == 0 || names == nullptr || names[0] == nullptr || ids == nullptr) return S_OK;
  const auto found = CallMap().find(names[0]);
  // An unknown name gives id 0 and success, and invoking 0 runs nothing, so a misspelt call is
  // silently ignored.
  ids[0] = found != CallMap().end() ? found->second.id : 0;
  return S_OK;
}

HRESULT IHtmlCallDispatch::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO*, UINT*) {
  if (id < kFirstHtmlCallId) return S_OK;
  for (const auto& [name, record] : CallMap()) {
    // The table is sorted by name, so finding an id means walking it. If two names share an id,
    // the one that sorts first runs.
    if (record.id != id) continue;
    if (record.raw != nullptr) record.raw(params, result, record.context);
    else if (record.text != nullptr) RunTextCall(record, params, result);
    break;
  }
  return S_OK;
}

HRESULT IHtmlCallDocHostUIHandlerDispatch::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (::IsEqualIID(riid, IID_IDocHostUIHandlerDispatch) || ::IsEqualIID(riid, IID_IUnknown)) {
    *object = static_cast<IDocHostUIHandlerDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT IHtmlCallDocHostUIHandlerDispatch::ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*,
                                                           IDispatch*, HRESULT* answer) {
  // The browser reads its verdict from the out parameter; the return value only says that the call
  // itself worked.
  if (answer != nullptr) *answer = S_OK;
  return S_OK;
}

HRESULT IHtmlCallDocHostUIHandlerDispatch::GetHostInfo(DWORD* flags, DWORD*) {
  if (flags != nullptr) *flags = kHostFlags;
  return S_OK;
}

HRESULT IHtmlCallDocHostUIHandlerDispatch::GetExternal(IDispatch** external) {
  if (external == nullptr) return E_POINTER;
  *external = external_;
  // The caller receives a reference of its own and releases it, as COM requires.
  if (external_ != nullptr) external_->AddRef();
  return S_OK;
}
