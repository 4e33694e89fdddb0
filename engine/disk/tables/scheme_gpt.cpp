/*
 * Binds the GPT functions to the scheme interface that the engine calls for each partitioning
 * format. The two local helpers answer questions about a partition's type from its GUID, because
 * the numeric get_type and set_type slots are null here.
 */
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/gpt_types.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

const char* type_name_gpt(const partition_record* partition) { return gpt_type_name(partition->type_guid); }

// Any non-zero GUID counts as known, even one for which gpt_type_name has no specific name.
int is_type_known_gpt(const partition_record* partition) { return guid_is_zero(partition->type_guid) ? 0 : 1; }

}  // namespace

const partition_scheme scheme_gpt = {
    "EFI GPT",
    "partition_gpt",
    "                P=Primary  D=Deleted",
    read_table_gpt,
    write_table_gpt,
    number_partitions_gpt,
    nullptr,  // guess_geometry
    check_part_gpt,
    nullptr,  // write_boot_code
    toggle_primary_status,
    toggle_primary_status,
    check_layout_no_overlap,
    nullptr,  // get_type: a GPT partition's type is its type GUID
    nullptr,  // set_type
    prepare_layout_simple,
    nullptr,  // erase_table
    type_name_gpt,
    is_type_known_gpt,
};
