/*
 * Turns a job's progress record into the short texts and the taskbar numbers the page shows. Each
 * function depends on its arguments alone, with no shared state, so calls may come in any order
 * and from any thread. Numbers are formatted as narrow text first and widened only where the
 * caller needs wide strings.
 */
#include "defrag/module/jobs/job_texts.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cwchar>

namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
  // Longer results are cut to 99 characters and stay terminated, so a new text must fit that
  // length.
  char text[100];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Widens char by char without a code page, which is right for ASCII texts only.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::string VolumeStatusText(int32_t kind, bool stopped, const job_progress& p) {
  // A stopped job skips the final texts even with a nonzero status, so stopping at 50 percent
  // still shows how far it got.
  if (p.completion_status != 0 && !stopped) {
    if (p.completion_status < 0) return Format("Failed, error %d", int(p.completion_status));
    if (kind == JK_ANALYZE) return "Analyzed";
    if (kind == JK_DEFRAGMENT) return Format("Defragmented, in %u passes", unsigned(p.pass_number));
    return Format("Optimized, in %u passes, %" PRIu64 " moves total", unsigned(p.pass_number), p.total_moves);
  }
  // Tested before the kind, because defragment jobs report an analysis phase too.
  if (p.current_operation == OP_ANALYSIS) return Format("%5.2f%% analyzed", p.percentage);
  if (kind == JK_DEFRAGMENT) {
    return Format("%5.2f %% defragmented, pass %u", p.percentage, unsigned(p.pass_number));
  }
  return Format("%5.2f %% optimized, pass %u, %" PRIu64 " moves total", p.percentage,
                unsigned(p.pass_number), p.total_moves);
}

std::string FragmentationText(const job_progress& p) { return Format("%5.2f %%", p.fragmentation); }

std::wstring JobTitle(char letter, const job_progress& p) {
  const char operation = p.current_operation == OP_ANALYSIS         ? 'A'
                         : p.current_operation == OP_DEFRAGMENTATION ? 'D'
                                                                     : 'O';
  return Widen(Format("%c:  %c %6.2f %%", std::toupper(static_cast<unsigned char>(letter)), operation,
                      p.percentage));
}

std::array<StatisticText, 5> StatisticTexts(const job_progress& p) {
  return {{{13621, Widen(Format("%u Folders", unsigned(p.directories)))},
           {13623, Widen(Format("%u Files", unsigned(p.files)))},
           {13625, Widen(Format("%u Fragmented", unsigned(p.fragmented)))},
           {13627, Widen(Format("%u Compressed", unsigned(p.compressed)))},
           {13629, Widen(Format("%" PRIu64 "B MFT", p.mft_size))}}};
}

std::pair<uint64_t, uint64_t> TaskbarShare(uint32_t done, uint32_t count, const job_progress& p) {
  if (p.clusters_to_process == 0 || count == 0) return {0, 1};
  const uint64_t n = count;
  // Dividing before multiplying keeps huge cluster counts from overflowing, at the cost of
  // rounding down. With done 1 of 2 and 500 of 1000 clusters: 1000 / 2 * 1 + 500 / 2 = 750 of
  // 1000.
  return {p.clusters_to_process / n * done + p.processed_clusters / n, p.clusters_to_process};
}
