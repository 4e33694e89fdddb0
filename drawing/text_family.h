#pragma once
// The GDI+ family text is drawn in, whatever fonts the machine has: a default Wine prefix offers
// neither "Microsoft Sans Serif" nor a generic sans-serif family, and GDI+ text in a family that
// is not there draws nothing.
#include <memory>

#include "drawing/gdiplus_api.h"

namespace kvtext {

// The face when the machine has it, else GDI+'s generic sans-serif family, else the first
// installed family that has a regular style; null when GDI+ offers no family at all. Looked up
// once per face and kept until the process ends. GDI+ must be running.
const Gdiplus::FontFamily* TextFamily(const wchar_t* face);

// A font of TextFamily(face) in the size and style; in the family's regular style when it has
// not the one asked for. Null when no font can be made.
std::unique_ptr<Gdiplus::Font> MakeTextFont(const wchar_t* face, float size, INT style, Gdiplus::Unit unit);

}  // namespace kvtext
