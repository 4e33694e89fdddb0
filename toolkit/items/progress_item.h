#pragma once
// "progress": a bar between min and max, drawn from skins or with GDI, optionally with the
// percentage written over it.
#include <cstdint>

#include "toolkit/items/bk_window.h"

// The filled fraction. Swaps min and max when max is below min and clamps value into the range,
// storing both back; 0 when the range is empty. Values compare as unsigned 32-bit numbers.
double ProgressFraction(uint32_t& min, uint32_t& max, uint32_t& value);

class CBkProgress : public CBkWindow {
  BK_DECLARE_TAG("progress")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  void PaintBar(HDC dc);

  uint32_t min_ = 0;
  uint32_t max_ = 0;
  uint32_t value_ = 0;
  int show_percent_ = 0;
  std::string background_skin_;
  std::string position_skin_;
};
