/*
 * A letter counts as mapped while its slot file exists, so the constructor puts the image there
 * and the destructor deletes it.
 */
#include "testing/support/drive_slot.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

namespace kvtest {

std::string DriveSlot::slot_file(char letter) {
  const char* dir = std::getenv("KORVALEN_WINE_DRIVES");
  std::string base = dir ? dir : ".";
  return base + "\\" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter))) + ".img";
}

DriveSlot::DriveSlot(char letter, const std::string& image_path) : letter_(letter) {
  std::string slot = slot_file(letter);
  // The image already is the slot file, so deleting it as below would destroy it; only its
  // existence is checked.
  if (image_path == slot) {
    mapped_ = GetFileAttributesA(slot.c_str()) != INVALID_FILE_ATTRIBUTES;
    return;
  }
  // CreateHardLinkA fails if the name is taken, so a leftover slot file goes first.
  DeleteFileA(slot.c_str());
  mapped_ = CreateHardLinkA(slot.c_str(), image_path.c_str(), nullptr) ||
            CopyFileA(image_path.c_str(), slot.c_str(), FALSE);
}

DriveSlot::~DriveSlot() { DeleteFileA(slot_file(letter_).c_str()); }

std::string DriveSlot::device_name() const { return std::string("\\\\.\\") + letter_ + ":"; }

}  // namespace kvtest
