#pragma once
// The texts of the shredder page that come from plain data: the paths of an open-file dialog's
// selection and the date text of a row.
#include <string>
#include <vector>

// Characters of the selection buffer that are examined.
constexpr size_t kSelectionExamined = 6144;

// The files of an Explorer-style multiple selection: the buffer holds one path, or (when that
// path is a folder) the folder, then names each ended by a NUL, then an empty name. Each name is
// joined to the folder with "\"; names that end after the examined characters are left out.
std::vector<std::wstring> ParseSelection(const std::wstring& buffer, bool first_is_folder);

// "2014-3-5 9:7:0": plain decimal numbers without leading zeros.
std::wstring FormatDateText(int year, int month, int day, int hour, int minute, int second);
