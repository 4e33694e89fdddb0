#pragma once
// The boxes that report clearing a partition table, and why a table was not written (see
// engine_notice.h).
#include "engine/disk/base/engine_notice.h"

void set_table_notice_handler(notice_handler handler);
void show_table_notice(const char* text);
// Shows "Partition table not written: <reason>."
void refuse_table_write(const char* reason);
