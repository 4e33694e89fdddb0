/*
 * Sends links and alerts to a replaceable function when one is set, and otherwise to the Windows
 * shell or a message box.
 */
#include "toolkit/hooks.h"

#include <windows.h>
#include <shellapi.h>

namespace {

LinkOpener link_opener = nullptr;
AlertReporter alert_reporter = nullptr;

}  // namespace

// Returning the old hook lets a caller put it back afterwards by passing it in again.
LinkOpener SetLinkOpener(LinkOpener opener) {
  const LinkOpener previous = link_opener;
  link_opener = opener;
  return previous;
}

AlertReporter SetAlertReporter(AlertReporter reporter) {
  const AlertReporter previous = alert_reporter;
  alert_reporter = reporter;
  return previous;
}

void ShowToolkitAlert(const std::wstring& text, const std::wstring& caption) {
  if (alert_reporter != nullptr) {
    alert_reporter(text, caption);
    return;
  }
  ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

void OpenWithShell(const std::wstring& target) {
  if (link_opener != nullptr) {
    link_opener(target);
    return;
  }
  ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
