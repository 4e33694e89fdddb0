/*
 * Supplies the PC scheme's names and a legend including bootable, logical and extended.
 */
#include "engine/disk/partition_schemes.h"

const partition_scheme scheme_i386 = {
    "Intel", "partition_i386", "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted",
};
