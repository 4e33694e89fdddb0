// The closing totals: formats ordered by files kept, those that found nothing left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/carve/format_totals.h"
#include "engine/disk/base/engine_log.h"
#include "testing/support/log_capture.h"

// Each tally lists the files not recovered first, then those recovered: {3, 7, &gif} has 7 of 10
// and prints "7/10". The total adds only the second numbers, 7 + 2 + 0 = 9. The nameless format
// covers a null extension, which prints as empty text, and a total of 0 takes the singular
// wording.
TEST(FormatTotals, FormatsAreListedByFilesKeptThenTheTotal) {
  const format_descriptor jpg{"jpg", "", 0, 0, 1, 1, nullptr};
  const format_descriptor png{"png", "", 0, 0, 1, 1, nullptr};
  const format_descriptor gif{"gif", "", 0, 0, 1, 1, nullptr};
  const format_descriptor nameless{nullptr, "", 0, 0, 1, 1, nullptr};
  struct Case {
    std::vector<format_tally> tallies;
    std::string logged;
  };
  const Case cases[] = {
      {{{1, 2, &jpg}, {0, 0, &png}, {3, 7, &gif}, {2, 0, &nameless}, {0, 0, nullptr}},
       "gif: 7/10 recovered\njpg: 2/3 recovered\n: 0/2 recovered\nTotal: 9 files found\n\n"},
      {{{0, 1, &png}, {0, 0, nullptr}}, "png: 1/1 recovered\nTotal: 1 file found\n\n"},
      {{{0, 0, &png}, {0, 0, nullptr}}, "Total: 0 file found\n\n"},
  };
  for (const Case& c : cases) {
    kvtest::LogCapture log(LOG_DEFAULT_MASK);
    log_format_totals(c.tallies.data());
    EXPECT_EQ(log.text(), c.logged);
  }
}
