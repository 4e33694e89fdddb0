/*
 * Supplies the XBox scheme's two names and its status-letter legend.
 */
#include "engine/disk/partition_schemes.h"

const partition_scheme scheme_xbox = {
    "XBox", "partition_xbox", "                P=Primary  D=Deleted",
};
