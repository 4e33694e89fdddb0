#pragma once
// The one rule that turns a name read from a partition into a single local path component that
// Windows and POSIX file systems both accept and that cannot leave the output folder: no
// separators, no alternate streams, no device names, no "." or "..", no trailing dots or blanks.
#include <cstddef>
#include <string>
#include <string_view>

// Longest component in code units of the local encoding (UTF-16 on Windows, bytes elsewhere).
constexpr std::size_t LOCAL_NAME_MAX_UNITS = 255;

// The safe form of one component; never empty. Over-long names keep their extension.
std::string local_safe_name(std::string_view name, std::size_t max_units = LOCAL_NAME_MAX_UNITS);
std::wstring local_safe_name(std::wstring_view name, std::size_t max_units = LOCAL_NAME_MAX_UNITS);

// The safe form with "_N" before the extension, for the Nth name taken already (N >= 1).
std::string local_numbered_name(std::string_view safe_name, unsigned number,
                                std::size_t max_units = LOCAL_NAME_MAX_UNITS);
std::wstring local_numbered_name(std::wstring_view safe_name, unsigned number,
                                 std::size_t max_units = LOCAL_NAME_MAX_UNITS);

// True for the names Windows opens as devices whatever the folder: CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, CONIN$, CONOUT$, with or without an extension.
bool is_device_name(std::string_view name);
bool is_device_name(std::wstring_view name);
