#pragma once
// The version line of the product information: up to four decimal numbers separated by commas,
// read as far as they go (missing ones count 0), shown in reverse order without the leading zero
// parts: "1,0,1,221" gives "Version 221.1.0.1", "1.0.1.221" only "Version 1". Plain C++, so it can
// be fuzzed on the host.
#include <string>
#include <string_view>

std::wstring ProductVersionText(std::wstring_view product_version);
