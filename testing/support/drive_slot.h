#pragma once
#include <string>

namespace kvtest {

// Maps an image file to one of the drive letters M: to T: of the test prefix, so that
// "\\.\M:" reaches the image through the real Win32 device path. The letter's device is a
// fixed file in the build's wine-drives folder; mapping makes that file a hard link to the
// image (or a copy where links fail), and the destructor removes it again.
class DriveSlot {
 public:
  DriveSlot(char letter, const std::string& image_path);
  ~DriveSlot();
  DriveSlot(const DriveSlot&) = delete;
  DriveSlot& operator=(const DriveSlot&) = delete;

  // "\\.\M:" for the slot's letter.
  std::string device_name() const;
  // The slot's own file, for tests that create the image in place (sparse images): map it by
  // passing this path as the image.
  static std::string slot_file(char letter);
  bool mapped() const { return mapped_; }

 private:
  char letter_;
  bool mapped_ = false;
};

}  // namespace kvtest
