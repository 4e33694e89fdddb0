#pragma once
// Seams for the toolkit's effects outside the process: opening a link target and telling the
// user about a file that could not be read. Tests replace them; null restores the default.
#include <string>

using LinkOpener = void (*)(const std::wstring& target);
using AlertReporter = void (*)(const std::wstring& text, const std::wstring& caption);

// Each answers the previous hook (null when the default was in place).
LinkOpener SetLinkOpener(LinkOpener opener);
AlertReporter SetAlertReporter(AlertReporter reporter);

// Shows text under caption in an ownerless OK message box, or hands it to the reporter.
void ShowToolkitAlert(const std::wstring& text, const std::wstring& caption);
// Opens the target with the shell's "open" verb, or hands it to the opener.
void OpenWithShell(const std::wstring& target);
