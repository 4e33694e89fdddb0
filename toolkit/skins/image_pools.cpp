#include "toolkit/skins/image_pools.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <string>

#include "toolkit/resources/resource_reader.h"
#include "toolkit/resources/wide_files.h"
#include "toolkit/skins/png_size.h"
#include "toolkit/window/app_module.h"

namespace {

class BkBmpPool {
 public:
  static BkBmpPool& Instance() {
    static auto* pool = new BkBmpPool;  // lives until the process ends
    return *pool;
  }
  HBITMAP Get(int id) {
    const auto cached = bitmaps_.find(id);
    if (cached != bitmaps_.end()) return cached->second;
    HBITMAP bitmap = Load(id);
    if (bitmap != nullptr) bitmaps_[id] = bitmap;
    return bitmap;
  }

 private:
  // DIB sections keep the resource's own format, so 32-bit bitmaps keep their alpha channel.
  static HBITMAP Load(int id) {
    const ResourceLocator& locator = GetResourceLocator();
    if (!locator.override_folder.empty()) {
      wchar_t name[32];
      std::swprintf(name, 32, L"\\%d.bmp", id);
      return static_cast<HBITMAP>(
          ::LoadImageW(nullptr, LongPathForm(locator.override_folder + name).c_str(),
                       IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    }
    const HMODULE module = locator.alternative_module != nullptr ? locator.alternative_module
                                                                 : kvw::ThisModule();
    return static_cast<HBITMAP>(
        ::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  }

  std::map<int, HBITMAP> bitmaps_;
};

class BkPngPool {
 public:
  static BkPngPool& Instance() {
    static auto* pool = new BkPngPool;  // lives until the process ends, GDI+ with it
    return *pool;
  }
  Gdiplus::Image* Get(int id) {
    const auto cached = images_.find(id);
    if (cached != images_.end()) return cached->second;
    Gdiplus::Image* image = Load(id);
    if (image != nullptr) images_[id] = image;
    return image;
  }
  // The decoded image's size; before it is decoded, the size its PNG header declares, read once.
  SIZE Size(int id) {
    const auto decoded = images_.find(id);
    if (decoded == images_.end()) {
      const auto declared = declared_sizes_.find(id);
      if (declared != declared_sizes_.end()) return declared->second;
      std::string bytes;
      PngSize header;
      if (ReadXmlResource(id, bytes, L"png") && ReadPngSize(bytes, header))
        return declared_sizes_[id] = SIZE{LONG(header.width), LONG(header.height)};
    }
    // Decoded, or a resource without a PNG header: the image itself says.
    Gdiplus::Image* image = Get(id);
    if (image == nullptr) return SIZE{0, 0};
    return SIZE{LONG(image->GetWidth()), LONG(image->GetHeight())};
  }

 private:
  BkPngPool() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }

  static Gdiplus::Image* Load(int id) {
    std::string bytes;
    if (!ReadXmlResource(id, bytes, L"png")) return nullptr;
    // The image may read its stream at any time, so the memory stays for the image's life.
    HGLOBAL memory = ::GlobalAlloc(GMEM_FIXED, bytes.size());
    if (memory == nullptr) return nullptr;
    std::memcpy(memory, bytes.data(), bytes.size());
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(memory, FALSE, &stream))) {
      ::GlobalFree(memory);
      return nullptr;
    }
    auto* image = new Gdiplus::Image(stream);
    stream->Release();
    if (image->GetLastStatus() != Gdiplus::Ok) {
      delete image;
      ::GlobalFree(memory);
      return nullptr;
    }
    return image;
  }

  ULONG_PTR token_ = 0;
  std::map<int, Gdiplus::Image*> images_;
  std::map<int, SIZE> declared_sizes_;
};

}  // namespace

HBITMAP GetBitmap(int id) { return BkBmpPool::Instance().Get(id); }

Gdiplus::Image* GetPngImage(int id) { return BkPngPool::Instance().Get(id); }

SIZE GetPngImageSize(int id) { return BkPngPool::Instance().Size(id); }

void StartImagePools() { BkPngPool::Instance(); }
