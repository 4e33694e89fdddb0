#include "shredder/overwrite_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "shredder/shred_plan.h"

namespace {

// Plain writes and the read-back go a chunk at a time.
constexpr uint64_t kChunkBytes = 1u << 20;

// A handle of the table, closed when it goes.
class OwnedHandle {
 public:
  OwnedHandle(const ShredFileOps& ops, HANDLE handle) : ops_(ops), handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) ops_.close(handle_);
    handle_ = handle;
  }

 private:
  const ShredFileOps& ops_;
  HANDLE handle_;
};

// The file being overwritten: its path, what was opened at first, and the handle in use.
struct Target {
  const ShredFileOps& ops;
  const std::wstring& path;
  const BY_HANDLE_FILE_INFORMATION& info;
  OwnedHandle file;

  void Report(const wchar_t* why) const { ops.report(why + path); }
};

uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileSizeFromHalves(info.nFileSizeHigh, info.nFileSizeLow);
}

// Closes the file and opens it anew, which drops what a driver caches for a handle (a driver that
// lost writes still shows them to the handle that made them). Answers the size it has then;
// false (reported) when it cannot be opened or another file took the path's place, whose handle
// is not kept.
bool Reopen(Target& target, uint64_t& size) {
  target.file.reset();
  target.file.reset(target.ops.open(target.path.c_str()));
  BY_HANDLE_FILE_INFORMATION now = {};
  if (!target.file.valid() || !target.ops.query(target.file.get(), &now) ||
      now.dwVolumeSerialNumber != target.info.dwVolumeSerialNumber ||
      now.nFileIndexHigh != target.info.nFileIndexHigh || now.nFileIndexLow != target.info.nFileIndexLow) {
    target.file.reset();
    target.Report(L"The file could not be opened again while it was overwritten; it was neither renamed "
                  L"nor deleted:\n");
    return false;
  }
  size = SizeOf(now);
  return true;
}

// Every byte of count bytes from offset written as byte, with plain writes.
bool WriteBytes(const Target& target, uint64_t offset, uint64_t count, unsigned char byte) {
  const std::vector<unsigned char> chunk(size_t(std::min(count, kChunkBytes)), byte);
  for (const ShredWindow& piece : PlanShredWindows(count, kChunkBytes)) {
    if (!target.ops.write(target.file.get(), offset + piece.offset, chunk.data(), DWORD(piece.length))) {
      return false;
    }
  }
  return true;
}

// One fill of the first length bytes, view by view, each view flushed, then the file's buffers.
bool MappedFill(const Target& target, HANDLE mapping, uint64_t length, unsigned char byte) {
  const ShredFileOps& ops = target.ops;
  for (const ShredWindow& window : PlanShredWindows(length, kShredWindowBytes)) {
    void* view = ops.map_view(mapping, window.offset, size_t(window.length));
    if (view == nullptr) return false;
    std::memset(view, byte, size_t(window.length));
    const bool flushed = ops.flush_view(view, size_t(window.length));
    if (!ops.unmap_view(view) || !flushed) return false;
  }
  return ops.flush_file(target.file.get()) != FALSE;
}

// The same fill of the bytes from offset to end with plain writes and the same flush, each fill
// through a handle of its own: a driver that drops mapped writes (fusefat) also drops the second
// write of a small file through one handle. Reports its failures.
bool PlainFill(Target& target, uint64_t offset, uint64_t end, unsigned char byte) {
  uint64_t size = 0;
  if (!Reopen(target, size)) return false;
  if (size != end || !WriteBytes(target, offset, end - offset, byte) ||
      !target.ops.flush_file(target.file.get())) {
    target.Report(L"The file could not be overwritten completely; it was not deleted:\n");
    return false;
  }
  return true;
}

template <typename Fill>
bool RunPasses(int passes, Fill fill) {
  for (int pass = 0; pass < passes; ++pass) {
    if (!fill(0xFF) || !fill(0x00)) return false;
  }
  return true;
}

enum class ReadBack { kZeros, kOtherBytes, kNotOpened };

// Through a fresh handle: the file must be end bytes long and read as zeros from offset on.
ReadBack ReadBackFile(Target& target, uint64_t offset, uint64_t end) {
  uint64_t size = 0;
  if (!Reopen(target, size)) return ReadBack::kNotOpened;
  if (size != end) return ReadBack::kOtherBytes;
  std::vector<unsigned char> chunk(size_t(std::min(end - offset, kChunkBytes)));
  for (const ShredWindow& piece : PlanShredWindows(end - offset, kChunkBytes)) {
    DWORD done = 0;
    const uint64_t at = offset + piece.offset;
    if (!target.ops.read(target.file.get(), at, chunk.data(), DWORD(piece.length), &done) ||
        done != piece.length ||
        std::any_of(chunk.begin(), chunk.begin() + done, [](unsigned char byte) { return byte != 0; })) {
      return ReadBack::kOtherBytes;
    }
  }
  return ReadBack::kZeros;
}

bool Proven(const Target& target, ReadBack read_back) {
  if (read_back == ReadBack::kOtherBytes) {
    target.Report(L"The file does not read back as overwritten: its contents may still be on the disk; "
                  L"it was neither renamed nor deleted:\n");
  }
  return read_back == ReadBack::kZeros;
}

// The file's own bytes through the mapping, read back; again with plain writes where mapped
// writes did not reach the disk.
bool OverwriteContents(Target& target, uint64_t size, int passes) {
  {
    OwnedHandle mapping(target.ops, target.ops.create_mapping(target.file.get(), size));
    if (!mapping.valid()) {
      target.Report(L"Has an error on call the MapViewOfFile function\n");
      return false;
    }
    const auto mapped = [&](unsigned char byte) { return MappedFill(target, mapping.get(), size, byte); };
    if (!RunPasses(passes, mapped)) {
      target.Report(L"The file could not be overwritten completely; it was not deleted:\n");
      return false;
    }
  }
  ReadBack read_back = ReadBackFile(target, 0, size);
  if (read_back == ReadBack::kOtherBytes) {
    const auto plain = [&](unsigned char byte) { return PlainFill(target, 0, size, byte); };
    if (!RunPasses(passes, plain)) return false;
    read_back = ReadBackFile(target, 0, size);
  }
  return Proven(target, read_back);
}

// The slack: the file grows to its allocation by a write of zeros from its last byte on (some
// drivers refuse to lengthen a file any other way: fusefat refuses a new end and writes that
// start at the end), the bytes past its end get the passes and are read back, and the file is
// cut back to its size, before the delete and for a file that stays. Where it cannot grow there
// is nothing more to overwrite. It comes after the contents, so that a file system that moves a
// small file's data out of its record to let it grow moves zeros.
bool OverwriteSlack(Target& target, uint64_t size, int passes) {
  const uint64_t allocated = target.ops.allocation_size(target.file.get());
  if (allocated <= size) return true;
  WriteBytes(target, size - 1, allocated - size + 1, 0x00);
  // However far it grew, those bytes are overwritten.
  BY_HANDLE_FILE_INFORMATION grown = {};
  const uint64_t end = target.ops.query(target.file.get(), &grown) ? SizeOf(grown) : size;
  bool overwritten = true;
  if (end > size) {
    const auto plain = [&](unsigned char byte) { return PlainFill(target, size, end, byte); };
    overwritten = RunPasses(passes, plain) && Proven(target, ReadBackFile(target, size, end));
  }
  if (target.file.valid() && !target.ops.set_size(target.file.get(), size)) {
    if (overwritten) {
      target.Report(L"The file was overwritten but could not be cut back to its size; it was not deleted:\n");
    }
    return false;
  }
  return overwritten;
}

}  // namespace

bool OverwriteInPlace(const ShredFileOps& ops, const std::wstring& path, HANDLE file,
                      const BY_HANDLE_FILE_INFORMATION& info, int passes) {
  Target target{ops, path, info, OwnedHandle(ops, file)};
  const uint64_t size = SizeOf(info);
  return OverwriteContents(target, size, passes) && OverwriteSlack(target, size, passes);
}
