#pragma once
// Link targets that come from layouts and language files are opened only when they are web or
// mail addresses; any other target (programs, files, other URL schemes) is refused.
#include <string>

// True for targets that begin with "http:", "https:" or "mailto:" (any letter case).
bool IsSafeLinkTarget(const std::wstring& target);
// Opens a safe target with the shell; answers whether it was handed on.
bool OpenLinkTarget(const std::wstring& target);
