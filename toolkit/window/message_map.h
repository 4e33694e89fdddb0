#pragma once
// Message maps: a window class lists the messages it handles; each handler may clear the handled
// flag to let the message go on to the next entry, to a chained map or to the default procedure.
//
//   KV_BEGIN_MSG_MAP(CMyWindow)
//     KV_MESSAGE_HANDLER(WM_SIZE, OnSize)
//     KV_CHAIN_MSG_MAP(CBase)
//   KV_END_MSG_MAP()
//
// Handler forms:
//   message:      LRESULT OnX(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled)
//   command:      LRESULT OnX(WORD code, WORD id, HWND control, BOOL& handled)
//   notification: LRESULT OnX(int id, NMHDR* header, BOOL& handled)
#include <windows.h>

namespace kvw {

class MessageMap {
 public:
  virtual ~MessageMap() = default;
  // TRUE when the map handled the message; result then holds the answer.
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                    LRESULT& result, DWORD map_id = 0) = 0;
};

// Sends a notification or owner-draw message back to the control it concerns, as the message
// number plus kReflectedBase; handled is cleared when the message concerns no control.
LRESULT ReflectNotifications(HWND parent, UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
constexpr UINT kReflectedBase = 0x2000;

}  // namespace kvw

#define KV_BEGIN_MSG_MAP(theClass)                                                     \
 public:                                                                               \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,        \
                            LRESULT& lResult, DWORD dwMsgMapID = 0) {                  \
    BOOL bHandled = TRUE;                                                              \
    /* A map may use none of them. */                                                  \
    (void)hWnd, (void)uMsg, (void)wParam, (void)lParam, (void)lResult, (void)bHandled; \
    if (dwMsgMapID != 0) return FALSE;

#define KV_MESSAGE_HANDLER(msg, func)                   \
  if (uMsg == (msg)) {                                  \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define KV_MESSAGE_RANGE_HANDLER(first, last, func)     \
  if (uMsg >= (first) && uMsg <= (last)) {              \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define KV_ANY_MESSAGE_HANDLER(func)                    \
  {                                                     \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define KV_COMMAND_ID_HANDLER(id, func)                                                  \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                    \
    bHandled = TRUE;                                                                     \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                           \
  }

#define KV_NOTIFY_HANDLER(id, cd, func)                                                  \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == UINT_PTR(id) &&   \
      reinterpret_cast<NMHDR*>(lParam)->code == UINT(cd)) {                              \
    bHandled = TRUE;                                                                     \
    lResult = func(int(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);             \
    if (bHandled) return TRUE;                                                           \
  }

#define KV_NOTIFY_CODE_HANDLER(cd, func)                                                 \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(cd)) {         \
    bHandled = TRUE;                                                                     \
    lResult = func(int(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);             \
    if (bHandled) return TRUE;                                                           \
  }

#define KV_CHAIN_MSG_MAP(theBase)                                                   \
  if (theBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define KV_CHAIN_MSG_MAP_MEMBER(member)                                             \
  if ((member).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define KV_REFLECT_NOTIFICATIONS()                                                  \
  {                                                                                 \
    bHandled = TRUE;                                                                \
    lResult = ::kvw::ReflectNotifications(hWnd, uMsg, wParam, lParam, bHandled);    \
    if (bHandled) return TRUE;                                                      \
  }

#define KV_END_MSG_MAP() \
  return FALSE;          \
  }
