#include "shredder/selection.h"

#include <algorithm>

std::vector<std::wstring> ParseSelection(const std::wstring& buffer, bool first_is_folder) {
  std::vector<std::wstring> paths;
  const size_t examined = std::min(buffer.size(), kSelectionExamined);
  const size_t first_end = buffer.find(L'\0');
  const std::wstring first = buffer.substr(0, first_end);
  if (first.empty()) return paths;
  if (!first_is_folder || first_end == std::wstring::npos) {
    paths.push_back(first);
    return paths;
  }
  for (size_t start = first_end + 1; start < examined;) {
    const size_t end = buffer.find(L'\0', start);
    if (end == start) break;  // the empty name ends the list
    if (end == std::wstring::npos || end >= examined) break;  // its end lies past what is examined
    paths.push_back(first + L"\\" + buffer.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

std::wstring FormatDateText(int year, int month, int day, int hour, int minute, int second) {
  return std::to_wstring(year) + L"-" + std::to_wstring(month) + L"-" + std::to_wstring(day) + L" " +
         std::to_wstring(hour) + L":" + std::to_wstring(minute) + L":" + std::to_wstring(second);
}
