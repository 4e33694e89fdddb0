#pragma once
// BkBmpPool and BkPngPool: bitmaps and PNG images by resource id, loaded on first use and kept
// until the process ends. The PNG pool starts GDI+ when it is first used.
#include "toolkit/gdiplus_api.h"

// The bitmap of the id, or null when it cannot be loaded (a failure is retried next time).
HBITMAP GetBitmap(int id);
// The PNG image of the id, or null when the resource is missing or is not an image.
Gdiplus::Image* GetPngImage(int id);
// The pixel size the PNG resource of the id declares in its header, read without decoding it;
// false when the resource is missing or has no PNG header.
bool ReadPngResourceSize(int id, SIZE& size);
// Starts GDI+ through the PNG pool, for painting before any PNG has been loaded.
void StartImagePools();
