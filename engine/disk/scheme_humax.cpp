/*
 * Supplies the Humax scheme's two names and its status-letter legend.
 */
#include "engine/disk/partition_schemes.h"

const partition_scheme scheme_humax = {
    "Humax", "partition_humax", "                P=Primary  D=Deleted",
};
