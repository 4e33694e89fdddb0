/*
 * Maps a partition type GUID to the short name shown for it. The names live in one constant table
 * whose GUIDs are built from their text form, and the lookup walks it from the start, comparing
 * GUIDs. The table is never modified, so there is no set-up step and no required order of calls.
 */
#include "engine/disk/tables/gpt_types.h"

#include <iterator>

namespace {

// guid holds the bytes as they stand on disk, so C12A7328-F81F starts 28 73 2A C1 1F F8 and
// compares directly with the type field of an entry. name points to a string literal, which keeps
// the pointer handed to callers valid for the whole run.
struct gpt_type_entry {
  guid_bytes guid;
  const char* name;
};

// Types that have a constant in gpt_types.h use it here, so the type that is named and the type
// that is tested elsewhere cannot drift apart.
constexpr gpt_type_entry gpt_type_table[] = {
    {guid_from_text("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), "EFI System"},
    {guid_from_text("024DEE41-33E7-11D3-9D69-0008C781F39F"), "MBR"},
    {guid_from_text("516E7CB4-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD"},
    {guid_from_text("516E7CB5-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD Swap"},
    {guid_from_text("516E7CB6-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD UFS"},
    {guid_from_text("516E7CB8-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD Vinum"},
    {guid_from_text("516E7CBA-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD ZFS"},
    {GPT_TYPE_MS_RESERVED, "MS Reserved"},
    {GPT_TYPE_MS_DATA, "MS Data"},
    {guid_from_text("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3"), "MS LDM MetaData"},
    {guid_from_text("AF9B60A0-1431-4F62-BC68-3311714A69AD"), "MS LDM Data"},
    {GPT_TYPE_LINUX_RAID, "Linux Raid"},
    {guid_from_text("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"), "Linux Swap"},
    {GPT_TYPE_LINUX_LVM, "Linux LVM"},
    {guid_from_text("8DA63339-0007-60C0-C436-083AC8230908"), "Linux Reserved"},
    {guid_from_text("75894C1E-3AEB-11D3-B7C1-7B03A0000000"), "HPUX Data"},
    {guid_from_text("E2A1E728-32E3-11D6-A682-7B03A0000000"), "HPUX Service"},
    {GPT_TYPE_MAC_HFS, "Mac HFS"},
    {guid_from_text("55465300-0000-11AA-AA11-00306543ECAC"), "Mac UFS"},
    {guid_from_text("52414944-0000-11AA-AA11-00306543ECAC"), "Mac Raid"},
    {guid_from_text("52414944-5F4F-11AA-AA11-00306543ECAC"), "Mac Raid (Offline)"},
    {guid_from_text("426F6F74-0000-11AA-AA11-00306543ECAC"), "Mac Boot"},
    {guid_from_text("4C616265-6C00-11AA-AA11-00306543ECAC"), "Mac Label"},
    {guid_from_text("5265636F-7665-11AA-AA11-00306543ECAC"), "Mac TV Recovery"},
    {guid_from_text("6A82CB45-1DD2-11B2-99A6-080020736631"), "Solaris /boot"},
    {guid_from_text("6A85CF4D-1DD2-11B2-99A6-080020736631"), "Solaris /"},
    {guid_from_text("6A87C46F-1DD2-11B2-99A6-080020736631"), "Solaris Swap"},
    {guid_from_text("6A8B642B-1DD2-11B2-99A6-080020736631"), "Solaris Backup"},
    {guid_from_text("6A898CC3-1DD2-11B2-99A6-080020736631"), "Solaris /usr"},
    {guid_from_text("6A8EF2E9-1DD2-11B2-99A6-080020736631"), "Solaris /var"},
    {guid_from_text("6A90BA39-1DD2-11B2-99A6-080020736631"), "Solaris /home"},
    {guid_from_text("6A9283A5-1DD2-11B2-99A6-080020736631"), "Solaris EFI Alt."},
    {guid_from_text("6A945A3B-1DD2-11B2-99A6-080020736631"), "Solaris Reserved1"},
    {guid_from_text("6A9630D1-1DD2-11B2-99A6-080020736631"), "Solaris Reserved2"},
    {guid_from_text("6A980767-1DD2-11B2-99A6-080020736631"), "Solaris Reserved3"},
    {guid_from_text("6A96237F-1DD2-11B2-99A6-080020736631"), "Solaris Reserved4"},
    {guid_from_text("6A8D2AC7-1DD2-11B2-99A6-080020736631"), "Solaris Reserved5"},
};
// An entry added or dropped stops the build until this count is changed as well.
static_assert(std::size(gpt_type_table) == 37);

}  // namespace

const char* gpt_type_name(const u8* type_guid) {
  // The first match wins, so a GUID listed twice would show only its first name.
  for (const auto& entry : gpt_type_table)
    if (guid_equal(type_guid, entry.guid)) return entry.name;
  return nullptr;
}
