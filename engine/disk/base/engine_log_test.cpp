/*
 * Checks the log's filtering and its exact hex layouts, mostly by capturing the written text. The
 * expected lines assume that the thread starts with the default mask, so a test that changes the
 * mask puts it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "engine/disk/base/engine_log.h"
#include "testing/support/log_capture.h"
#include "testing/support/test_paths.h"

namespace {


TEST(EngineLog, DroppedWithoutAFile) {
  // Makes sure that no stream is left open; a dropped line then counts 0 characters and is not an
  // error.
  engine_log_close();
  EXPECT_EQ(engine_log_error("x\n"), 0);
  EXPECT_EQ(engine_log_error_flag(), 0);
}

TEST(EngineLog, MaskFiltersAllButInfoAndError) {
  kvtest::LogCapture log;
  engine_log_debug("debug\n");
  engine_log_trace("trace\n");
  int saved = engine_log_set_mask(0);
  engine_log_info("info\n");
  engine_log_error("error\n");
  engine_log_warning("warning\n");
  engine_log_set_mask(saved);
  // The debug line is missing because the default mask lacks its bit, the warning because the mask
  // was 0 by then.
  EXPECT_EQ(log.text(), "trace\ninfo\nerror\n");
}

TEST(EngineLog, MaskScopeRestoresTheMask) {
  kvtest::LogCapture log;
  {
    log_mask_scope quiet(0);
    engine_log_warning("hidden\n");
  }
  engine_log_warning("shown\n");
  EXPECT_EQ(log.text(), "shown\n");
}

TEST(EngineLog, HexDumpPadsTheLastLine) {
  kvtest::LogCapture log;
  unsigned char bytes[20];
  // 0x7E is the last code shown as itself and 0x7F becomes a dot; byte 16 is 'A' + 16, hex 51.
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i == 0 ? 0x7E : i == 1 ? 0x7F : 'A' + i);
  engine_log_hex_dump(bytes, sizeof bytes);
  std::string text = log.text();
  std::istringstream lines(text);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first.substr(0, 5), "0000 ");
  EXPECT_EQ(first.substr(first.size() - 16), "~.CDEFGHIJKLMNOP");
  // 4 bytes, then 12 double blanks and the group blanks; 12 double blanks after the characters.
  EXPECT_EQ(second, "0010 51525354" + std::string(1 + 24 + 3, ' ') + "  QRST" + std::string(24, ' '));
}

TEST(EngineLog, HexComparePadsBothHalves) {
  kvtest::LogCapture log;
  engine_log_hex_compare("abcde", "abcdf", 5);
  EXPECT_EQ(log.text(), "0000 61626364 65" + std::string(6 + 1, ' ') + "  abcde   " + "  61626364 66" +
                            std::string(6 + 1, ' ') + "  abcdf   \n");
}

}  // namespace
