#pragma once
// BkFontPool: fonts by 16-bit font word (bit 0 italic, bit 1 underline, bit 2 bold, bits 8-15 a
// signed size step), made from one default face and height. The pool owns every font; users
// never delete a pooled font.
#include <windows.h>

#include <map>
#include <string>

class BkFontPool {
 public:
  static BkFontPool& Instance();

  // The cached font of the word, made on first use; null when it cannot be made.
  HFONT GetFontByFlags(WORD word);
  // Replaces the default face and height; fonts made earlier for other words are kept.
  void ChangeDefaultFont(const wchar_t* face, int height);

 private:
  BkFontPool();
  HFONT CreateDefaultFont();
  HFONT CreateFontByFlags(WORD word) const;

  std::map<WORD, HFONT> fonts_;
  LOGFONTW default_logfont_ = {};
  std::wstring face_;
  int height_;
};

inline HFONT GetFontByFlags(WORD word) { return BkFontPool::Instance().GetFontByFlags(word); }

// True when a bold font draws no bolder than its regular twin in GDI+: Wine's own Tahoma Bold has
// the regular face's outlines (only its small bitmaps are bold). Such text is then drawn twice,
// one pixel apart. Found once per face and height, on a memory DC; GDI+ must be running.
bool BoldDrawsRegular(HFONT font);
