/*
 * Plays the browser's part against the host: the tests build argument arrays by hand, call Invoke
 * on the host's dispatch pointers and send its window messages directly, so no real control is
 * needed. Callbacks are plain functions and record into variables at file level, which a test
 * empties before it counts. The registered calls outlive a host as well, so tests that register
 * one clear the table before and after. The window tests share a fixture that puts a recording
 * site into a real host window, then compare the addresses, scroll requests or pixels that result.
 */
#include "shell/browser_host.h"

#include <gtest/gtest.h>

#include <exdispid.h>

#include <string>
#include <vector>

#include "drawing/tests/canvas_test_support.h"
#include "toolkit/hooks.h"

namespace {

std::vector<std::wstring> opened;
void RecordOpen(const std::wstring& target) { opened.push_back(target); }

std::vector<std::vector<std::string>> text_calls;
// Copies the texts, because the pointers lead into strings that live only as long as the call. The
// returned text should come back to the script as a BSTR.
std::string RecordTextCall(int count, const char* const* arguments, void*) {
  text_calls.emplace_back(arguments, arguments + count);
  return "answer";
}

int raw_calls = 0;
// Adds the number behind the context pointer, so a count of 1 shows both that the call ran once
// and that its context arrived.
void RecordRawCall(DISPPARAMS*, VARIANT*, void* context) { raw_calls += *static_cast<int*>(context); }

// Arguments as a script passes them: the array holds the last argument first.
struct Arguments {
  std::vector<VARIANT> values;
  // Starts each value as VT_EMPTY, so the destructor can clear the ones a test never fills.
  explicit Arguments(size_t count) : values(count) {
    for (VARIANT& value : values) ::VariantInit(&value);
  }
  ~Arguments() {
    for (VARIANT& value : values) ::VariantClear(&value);
  }
  // Position 0 is the first argument of the call: with two values it lands in values[1], and
  // position 1 in values[0]. The position must be below the number of values, or the unsigned
  // subtraction wraps.
  void SetText(size_t call_order, const wchar_t* text) {
    VARIANT& value = values[values.size() - 1 - call_order];
    value.vt = VT_BSTR;
    value.bstrVal = ::SysAllocString(text);
  }
  // Lends out the vector's storage without a copy, so the result is usable only while this object
  // lives.
  DISPPARAMS params() { return DISPPARAMS{values.data(), nullptr, UINT(values.size()), 0}; }
};

HRESULT Invoke(IDispatch* dispatch, DISPID id, DISPPARAMS* params, VARIANT* result) {
  return dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, params, result, nullptr, nullptr);
}

TEST(HtmlCallDispatch, InterfacesCountersAndNames) {
  CWHHtmlContainerWindow2 host;
  IDispatch* calls = host.call_dispatch();
  ASSERT_NE(calls, nullptr);
  // The browser events id, spelled out because the dispatcher keeps its own copy in an unnamed
  // namespace.
  const IID events = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
  void* object = nullptr;
  EXPECT_EQ(calls->QueryInterface(IID_IDispatch, &object), S_OK);
  EXPECT_EQ(object, calls);
  EXPECT_EQ(calls->QueryInterface(events, &object), S_OK);
  // The pointer still holds the last successful answer here, so the null check proves that a
  // refusal resets it.
  EXPECT_EQ(calls->QueryInterface(IID_IStream, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Compares the two counts with each other only, so the test does not depend on the count a new
  // object starts with.
  const ULONG raised = calls->AddRef();
  EXPECT_EQ(calls->Release(), raised - 1);
  UINT count = 0;
  EXPECT_EQ(calls->GetTypeInfoCount(&count), E_NOTIMPL);

  // The table belongs to the process and not to the host, so calls left by another test would
  // still be in it.
  ClearHtmlCalls();
  int weight = 1;
  RegisterHtmlCall(L"raw", 0x100001, &RecordRawCall, &weight);
  const struct {
    const wchar_t* name;
    DISPID id;
  } names[] = {{L"raw", 0x100001}, {L"unknown", 0}, {L"", 0}};
  for (const auto& n : names) {
    LPOLESTR name = const_cast<LPOLESTR>(n.name);
    // A value that no case expects, so an id that was never written cannot pass for the 0 of an
    // unknown name.
    DISPID id = -7;
    EXPECT_EQ(calls->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK) << n.name;
    EXPECT_EQ(id, n.id) << n.name;
  }
  DISPID untouched = -7;
  EXPECT_EQ(calls->GetIDsOfNames(IID_NULL, nullptr, 0, 0, &untouched), S_OK);
  EXPECT_EQ(untouched, -7) << "no name is read when none is given";

  raw_calls = 0;
  DISPPARAMS none = {};
  // These two take different ways out: 0 is turned away before the table is searched, while
  // 0x100002 is searched for and matches no record.
  EXPECT_EQ(Invoke(calls, 0, &none, nullptr), S_OK);
  EXPECT_EQ(Invoke(calls, 0x100002, &none, nullptr), S_OK);
  EXPECT_EQ(raw_calls, 0) << "DISPID 0 and unknown ids run nothing";
  EXPECT_EQ(Invoke(calls, 0x100001, &none, nullptr), S_OK);
  EXPECT_EQ(raw_calls, 1);
  ClearHtmlCalls();
}

TEST(HtmlCallDispatch, ConvertingCallsTakeTextsInCallOrderAndRefuseWhatIsNoText) {
  CWHHtmlContainerWindow2 host;
  IDispatch* calls = host.call_dispatch();
  ClearHtmlCalls();
  // The callback's type picks the overload, and with it the conversion of the arguments to texts.
  RegisterHtmlCall(L"text", 0x100010, &RecordTextCall, nullptr);
  text_calls.clear();

  Arguments two(2);
  two.SetText(0, L"first");
  two.SetText(1, L"second");
  DISPPARAMS params = two.params();
  // Has to be initialised before the call, because the dispatcher clears the old value before it
  // stores the answer.
  VARIANT result;
  ::VariantInit(&result);
  EXPECT_EQ(Invoke(calls, 0x100010, &params, &result), S_OK);
  ASSERT_EQ(text_calls.size(), 1u);
  EXPECT_EQ(text_calls[0], (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_STREQ(result.bstrVal, L"answer");
  ::VariantClear(&result);

  // A number is converted to its text, never read as a string pointer.
  Arguments number(1);
  number.values[0].vt = VT_I4;
  number.values[0].lVal = 42;
  params = number.params();
  // Without a place for the result the function still runs and its answer is dropped.
  EXPECT_EQ(Invoke(calls, 0x100010, &params, nullptr), S_OK);
  ASSERT_EQ(text_calls.size(), 2u);
  EXPECT_EQ(text_calls[1], (std::vector<std::string>{"42"}));

  // What has no text form is refused: nothing is called.
  Arguments object(2);
  // The good text is the first argument, so it is converted before the object in values[0] fails.
  // The whole call is still dropped, and the count stays at 2.
  object.SetText(0, L"fine");
  object.values[0].vt = VT_UNKNOWN;
  object.values[0].punkVal = nullptr;
  params = object.params();
  EXPECT_EQ(Invoke(calls, 0x100010, &params, nullptr), S_OK);
  EXPECT_EQ(text_calls.size(), 2u);

  // Both sides of the argument limit. Only one of the two rounds may add a call, and the 256 texts
  // in the last record tell which one it was.
  for (const size_t count : {size_t(257), size_t(256)}) {
    Arguments many(count);
    for (size_t i = 0; i < count; ++i) many.SetText(i, L"x");
    params = many.params();
    EXPECT_EQ(Invoke(calls, 0x100010, &params, nullptr), S_OK);
  }
  ASSERT_EQ(text_calls.size(), 3u) << "257 arguments call nothing, 256 do";
  EXPECT_EQ(text_calls[2].size(), 256u);
  ClearHtmlCalls();
}

TEST(HtmlCallDispatch, HostUiHandlerShowsNoMenuAndNoScrollBars) {
  CWHHtmlContainerWindow2 host;
  // The accessor returns a plain IDispatch pointer; the cast down is valid only because the object
  // behind it implements the derived interface.
  auto* ui = static_cast<IDocHostUIHandlerDispatch*>(host.ui_handler());
  ASSERT_NE(ui, nullptr);
  void* object = nullptr;
  EXPECT_EQ(ui->QueryInterface(IID_IUnknown, &object), S_OK);
  // IDispatch is refused although the interface derives from it: the handler answers to its own id
  // and to IUnknown alone.
  EXPECT_EQ(ui->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
  DWORD flags = 0, double_click = 0;
  EXPECT_EQ(ui->GetHostInfo(&flags, &double_click), S_OK);
  EXPECT_EQ(flags, 0x240008u);
  // Starts as a failure so that the written S_OK shows. To the browser that answer means the host
  // has dealt with the menu, so it shows none of its own.
  HRESULT answer = E_FAIL;
  EXPECT_EQ(ui->ShowContextMenu(0, 0, 0, nullptr, nullptr, &answer), S_OK);
  EXPECT_EQ(answer, S_OK);
  // A filler that is not null, so the test sees null being written. It must never be dereferenced.
  IDispatch* external = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(ui->GetExternal(&external), S_OK);
  EXPECT_EQ(external, nullptr);
  EXPECT_EQ(ui->HideUI(), E_NOTIMPL);
  EXPECT_EQ(ui->TranslateUrl(0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(Invoke(ui, 5, nullptr, nullptr), S_OK);
}

// The scroll requests a page window received (its wParam each).
std::vector<WPARAM> page_scrolls;
// Keeps the whole wParam, so a request matches a bare SB_ code only when its high word is zero.
// Other messages need the default procedure, without which the window could not even be created.
LRESULT CALLBACK PageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_VSCROLL) {
    page_scrolls.push_back(wparam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// A browser that only records where it was sent; its page window, once made, records scrolls.
class FakeSite : public BrowserSite {
 public:
  // The window is a child of the host's window and is destroyed along with it, so the class has no
  // destructor of its own. It is created without WS_VISIBLE and stays hidden until somebody shows
  // it.
  FakeSite(HWND parent, std::vector<std::wstring>* navigations) : navigations_(navigations) {
    window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                nullptr, nullptr);
  }
  HWND Window() const override { return window_; }
  void Navigate(const std::wstring& address) override { navigations_->push_back(address); }
  HWND PageWindow() const override { return page_; }
  void MakePage() {
    WNDCLASSW page_class = {};
    page_class.lpfnWndProc = PageProcedure;
    page_class.lpszClassName = L"Korvalen.TestPage";
    ::RegisterClassW(&page_class);  // fails harmlessly when a test before made it
    page_ = ::CreateWindowExW(0, L"Korvalen.TestPage", L"", WS_CHILD, 0, 0, 10, 10, window_, nullptr,
                              nullptr, nullptr);
  }

 private:
  HWND window_;
  HWND page_ = nullptr;
  std::vector<std::wstring>* navigations_;
};

struct BrowserHost : ::testing::Test {
  HWND parent = nullptr;
  CWHHtmlContainerWindow2 host;
  // Borrowed: the host owns the site, so this is valid only while the host keeps it.
  FakeSite* site = nullptr;
  std::vector<std::wstring> navigations;
  // The order matters: the host needs the parent window, and the fake's window is made as a child
  // of the host's.
  void SetUp() override {
    parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(host.CreateHost(parent, RECT{0, 0, 200, 150}), nullptr);
    auto fake = std::make_unique<FakeSite>(host.hwnd(), &navigations);
    site = fake.get();
    host.SetSite(std::move(fake));
    host.SetPageAddress(L"https://example.com/page");
  }
  // Destroying the parent takes the host's window and the fake's with it, while the host object
  // still exists to handle the messages this sends.
  void TearDown() override { ::DestroyWindow(parent); }

  // NavigateError(pDisp, URL, Frame, StatusCode, Cancel) as the browser sends it.
  VARIANT_BOOL NavigateError(const wchar_t* url) {
    // The address travels as a reference to a variant. For a null url that variant stays empty,
    // but the argument itself is still passed.
    VARIANT address;
    ::VariantInit(&address);
    if (url != nullptr) {
      address.vt = VT_BSTR;
      address.bstrVal = ::SysAllocString(url);
    }
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // The array runs backwards: Cancel, the fifth parameter, is values[0], and URL, the second, is
    // values[3].
    Arguments args(5);
    args.values[0].vt = VT_BYREF | VT_BOOL;
    args.values[0].pboolVal = &cancel;
    args.values[3].vt = VT_BYREF | VT_VARIANT;
    args.values[3].pvarVal = &address;
    DISPPARAMS params = args.params();
    Invoke(host.events(), DISPID_NAVIGATEERROR, &params, nullptr);
    // Both values only refer to locals, so they are emptied before the array is cleared; the
    // address string is freed once, through its own variant.
    args.values[0].vt = args.values[3].vt = VT_EMPTY;
    ::VariantClear(&address);
    return cancel;
  }
  // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl).
  VARIANT_BOOL NewWindow(const wchar_t* url) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Arguments args(5);
    // The url is the fifth parameter and lands in values[0]; Cancel is the second, at values[3].
    // With a null url the slot stays VT_EMPTY.
    if (url != nullptr) args.SetText(4, url);
    args.values[3].vt = VT_BYREF | VT_BOOL;
    args.values[3].pboolVal = &cancel;
    DISPPARAMS params = args.params();
    Invoke(host.events(), DISPID_NEWWINDOW3, &params, nullptr);
    args.values[3].vt = VT_EMPTY;
    return cancel;
  }
};

// Cancel comes back true in all three cases, so the browser never opens a window itself; only the
// web address reaches the opener.
TEST_F(BrowserHost, NewWindowOpensOnlyWebAddressesAndNeverABrowserWindow) {
  SetLinkOpener(&RecordOpen);
  opened.clear();
  EXPECT_EQ(NewWindow(L"file:///C:/windows/system32/calc.exe"), VARIANT_TRUE);
  EXPECT_EQ(NewWindow(nullptr), VARIANT_TRUE);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(NewWindow(L"https://example.com/new"), VARIANT_TRUE);
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"https://example.com/new"}));
  SetLinkOpener(nullptr);
}

TEST_F(BrowserHost, FailedPageGoesToTheErrorPageOrLeavesTheBackground) {
  // With no error page set the failure is still cancelled and remembered.
  EXPECT_EQ(NavigateError(L"https://example.com/page"), VARIANT_TRUE);
  EXPECT_TRUE(host.navigation_failed()) << "no error page";
  host.SetErrorPage(L"res://error.html");
  navigations.clear();
  ::SendMessageW(host.hwnd(), WM_TIMER, CWHHtmlContainerWindow::kNavigateTimer, 0);
  // Sending the timer message by hand starts the navigation at once, without waiting for a real
  // timer.
  EXPECT_EQ(navigations, (std::vector<std::wstring>{L"https://example.com/page"}));
  // Both failures are cancelled too, but neither names the page's own address, so the list keeps
  // its single entry.
  EXPECT_EQ(NavigateError(L"https://example.com/other"), VARIANT_TRUE);
  EXPECT_EQ(NavigateError(nullptr), VARIANT_TRUE);
  EXPECT_EQ(navigations.size(), 1u) << "another page's failure or none is no reason";
  EXPECT_EQ(NavigateError(L"https://example.com/page"), VARIANT_TRUE);
  EXPECT_EQ(navigations.back(), L"res://error.html");
  // After a failure the control stays hidden when the page completes.
  Invoke(host.events(), DISPID_NAVIGATECOMPLETE2, nullptr, nullptr);
  // The host's first child is the fake's window, hidden since its creation, so this fails if the
  // completion event shows it.
  EXPECT_FALSE(::IsWindowVisible(::GetWindow(host.hwnd(), GW_CHILD)));
}

TEST_F(BrowserHost, PaintFillsTheBackgroundWhileNoPageShows) {
  host.SetBackground(RGB(0x20, 0x40, 0x60));
  ::InvalidateRect(host.hwnd(), nullptr, TRUE);
  ::UpdateWindow(host.hwnd());
  kvtest::Canvas shot(200, 150);
  ASSERT_TRUE(shot.CopyFromScreen(host.hwnd()));
  // The colour is given as a COLORREF, with red in the low byte (0x604020), while the canvas gives
  // red in the high byte, hence 0x204060. The point is the middle of the 200 by 150 window.
  EXPECT_EQ(shot.pixel(100, 75), 0x204060u);
  // The answer 1 tells Windows that the background is dealt with, which leaves the filling to the
  // paint handler.
  EXPECT_EQ(::SendMessageW(host.hwnd(), WM_ERASEBKGND, 0, 0), 1);
}

// The wheel scrolls the page one line, down when turned towards the user; with no page window
// yet it does nothing.
TEST_F(BrowserHost, TheWheelScrollsThePageOneLine) {
  page_scrolls.clear();
  // The high word holds the signed turn: -120 is stored as 0xFF88 and has to be read back as a
  // short to stay negative.
  EXPECT_EQ(::SendMessageW(host.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0), 0);
  EXPECT_TRUE(page_scrolls.empty());
  site->MakePage();
  ASSERT_NE(site->PageWindow(), nullptr);
  for (const short delta : {short(-WHEEL_DELTA), short(WHEEL_DELTA), short(-3 * WHEEL_DELTA), short(1)})
    EXPECT_EQ(::SendMessageW(host.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(delta)), 0), 0) << delta;
  // Only the sign counts: -360 gives a single line down, not three, and a turn of 1 already gives
  // a full line up.
  EXPECT_EQ(page_scrolls, (std::vector<WPARAM>{SB_LINEDOWN, SB_LINEUP, SB_LINEDOWN, SB_LINEUP}));
}

}  // namespace
