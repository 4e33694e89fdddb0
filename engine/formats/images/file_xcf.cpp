// GIMP pictures: recognised by either form of their header; no size.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Registers two signatures that share their first nine bytes and then go on with "file" or "v",
// both giving the same extension through the shared named test.
constexpr char xcf_extension[] = "xcf";
const u8 xcf_file_signature[] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e'};
const u8 xcf_version_signature[] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'v'};

void register_xcf(format_tally* tally) {
  register_signature(0, xcf_file_signature, sizeof xcf_file_signature, header_test_named<xcf_extension>, tally);
  register_signature(0, xcf_version_signature, sizeof xcf_version_signature, header_test_named<xcf_extension>, tally);
}

}  // namespace

// The limit is 1 GiB, as nothing here sets an end.
const format_descriptor format_xcf = {"xcf", "Gimp XCF File", 0, 1073741824, 1, 1, register_xcf};
