/*
 * Supplies the GPT scheme's two names and its status-letter legend.
 */
#include "engine/disk/partition_schemes.h"

const partition_scheme scheme_gpt = {
    "EFI GPT", "partition_gpt", "                P=Primary  D=Deleted",
};
