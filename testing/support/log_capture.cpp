/*
 * The constructor opens a fresh engine log, text() reads it back through a second stream, and the
 * destructor closes and deletes it.
 */
#include "testing/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/disk/base/engine_log.h"
#include "testing/support/test_paths.h"

namespace kvtest {

LogCapture::LogCapture() {
  static int serial = 0;
  path_ = scratch_dir() + "/engine-" + std::to_string(++serial) + ".log";
  int error = 0;
  EXPECT_NE(engine_log_open(path_.c_str(), 1, &error), nullptr) << path_;
}

// Delegates first, so the log is open before the mask changes; the returned value is kept for the
// destructor to set again.
LogCapture::LogCapture(int mask) : LogCapture() { saved_mask_ = engine_log_set_mask(mask); }

LogCapture::~LogCapture() {
  // Closing comes before the removal because Windows normally refuses to delete an open file.
  engine_log_close();
  if (saved_mask_) engine_log_set_mask(*saved_mask_);
  std::remove(path_.c_str());
}

std::string LogCapture::text() {
  engine_log_flush();
  std::ifstream in(path_, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // The log is a text stream: on Windows its lines end in CR LF.
  std::string text = content.str();
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

}  // namespace kvtest
