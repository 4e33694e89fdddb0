/*
 * Runs each target through both the check and the opener, with a recorder set as link opener, so
 * targets that are handed on land in a list.
 */
#include "toolkit/links.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolkit/hooks.h"

namespace {

std::vector<std::wstring> opened;

TEST(LinkTargets, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    const wchar_t* target;
    bool opens;
  };
  const Case cases[] = {
      {L"http://example.com/help", true},
      {L"HTTPS://example.com/", true},
      {L"mailto:support@example.com", true},
      {L"file:///C:/windows/notepad.exe", false},
      {L"C:\\windows\\system32\\cmd.exe", false},
      {L"notepad.exe", false},
      {L"javascript:alert(1)", false},
      {L"\\\\server\\share\\setup.exe", false},
      {L" http://example.com", false},
      {L"http:", false},
      {L"", false},
  };
  SetLinkOpener([](const std::wstring& target) { opened.push_back(target); });
  for (const Case& c : cases) {
    // Emptied for each case, so a count of 1 or 0 belongs to this target alone.
    opened.clear();
    EXPECT_EQ(IsSafeLinkTarget(c.target), c.opens) << c.target;
    EXPECT_EQ(OpenLinkTarget(c.target), c.opens) << c.target;
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.target;
  }
  // Takes the recorder out again so that it does not outlast the test.
  SetLinkOpener(nullptr);
}

}  // namespace
