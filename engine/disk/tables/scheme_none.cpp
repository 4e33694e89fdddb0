#include "engine/disk/tables/partition_schemes.h"

const partition_scheme scheme_none = {
    "None", "partition_none", nullptr,
};
