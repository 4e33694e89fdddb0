/*
 * Compares the start of a target with three schemes, ordinally and without regard to case, and
 * hands the target to the shell only on a match.
 */
#include "toolkit/links.h"

#include <windows.h>

#include "toolkit/hooks.h"

bool IsSafeLinkTarget(const std::wstring& target) {
  for (const wchar_t* scheme : {L"http:", L"https:", L"mailto:"}) {
    const size_t length = std::wstring(scheme).size();
    // A bare "http:" is refused because something must follow the scheme.
    if (target.size() > length &&
        ::CompareStringOrdinal(target.c_str(), int(length), scheme, int(length), TRUE) ==
            CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

bool OpenLinkTarget(const std::wstring& target) {
  if (!IsSafeLinkTarget(target)) return false;
  OpenWithShell(target);
  return true;
}
