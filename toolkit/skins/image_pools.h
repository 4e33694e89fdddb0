#pragma once
// BkBmpPool and BkPngPool: bitmaps and PNG images by resource id, loaded on first use and kept
// until the process ends. The PNG pool starts GDI+ when it is first used.
#include "toolkit/gdiplus_api.h"

// The bitmap of the id, or null when it cannot be loaded (a failure is retried next time).
HBITMAP GetBitmap(int id);
// The PNG image of the id, or null when the resource is missing or is not an image.
Gdiplus::Image* GetPngImage(int id);
// The PNG image's pixel size: until the image is decoded, the size its header declares (read
// without decoding it); 0 x 0 when the resource is missing or is not an image.
SIZE GetPngImageSize(int id);
// Starts GDI+ through the PNG pool, for painting before any PNG has been loaded.
void StartImagePools();
