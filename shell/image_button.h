#pragma once
// qmxButton: an owner-painted push button, a child window of its own, showing one of three PNG
// images for its state (normal, mouse over, pressed) with a caption over it, and calling plain
// callbacks on a press and on a release.
#include <windows.h>

#include <memory>
#include <string>

#include "toolkit/window/memory_dc.h"
#include "toolkit/window/window_base.h"

class qmxButton : public kvw::WindowBase {
 public:
  using Callback = void (*)(qmxButton* button, int id);

  // Creates the window as a child of parent; the owner places it with SetPosition. The hover
  // and pressed images are the PNG resources base + 1 and base + 2.
  qmxButton(HWND parent, const std::wstring& caption, int image_base);
  ~qmxButton() override;
  qmxButton(const qmxButton&) = delete;
  qmxButton& operator=(const qmxButton&) = delete;

  void SetPosition(int x, int y, int width, int height, int id);
  void SetVisible(bool visible);
  bool IsVisible() const { return visible_; }
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }
  void SetChecked(bool checked);
  void SetFontSize(int size);
  void SetText(const std::wstring& caption);
  bool pressed() const { return pressed_; }
  bool mouse_inside() const { return mouse_inside_; }
  int id() const { return id_; }
  // The PNG resource id the button shows in its present state.
  int CurrentImage() const;

  Callback on_press = nullptr;
  Callback on_release = nullptr;

  KV_BEGIN_MSG_MAP(qmxButton)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    KV_MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    KV_MESSAGE_HANDLER(WM_TIMER, OnTimer)
    KV_MESSAGE_HANDLER(WM_MOUSEHOVER, OnMouseHover)
    KV_MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
    KV_MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    KV_MESSAGE_HANDLER(WM_RBUTTONDOWN, OnButtonDown)
    KV_MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
    KV_MESSAGE_HANDLER(WM_RBUTTONUP, OnButtonUp)
    KV_MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnDoubleClick)
    KV_MESSAGE_HANDLER(WM_RBUTTONDBLCLK, OnDoubleClick)
  KV_END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseHover(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDoubleClick(UINT, WPARAM, LPARAM, BOOL&);
  void Repaint();
  void DrawButton(HDC dc);
  void RenderFace();
  void DropFace();

  // What the kept face was drawn from.
  struct FaceKey {
    int image = 0;
    bool enabled = false;
    int font_size = 0, width = 0, height = 0;
    std::wstring caption;
    bool operator==(const FaceKey&) const = default;
  };

  std::wstring caption_;
  int font_size_ = 9;
  int normal_image_, hover_image_, pressed_image_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0, id_ = 0;
  bool visible_ = false;
  bool pressed_ = false;
  bool mouse_inside_ = false;
  bool enabled_ = true;
  bool checked_ = false;
  HBITMAP face_ = nullptr;  // premultiplied 32-bit DIB section of face_key_'s look
  // The face stays selected into a DC of its own: a DC made at each paint costs more than the blend.
  std::unique_ptr<kvw::MemoryDC> face_dc_;
  FaceKey face_key_;
};
