#pragma once
// The boxes that report clearing a partition table (see engine_notice.h).
#include "engine/disk/helpers/engine_notice.h"

void set_table_notice_handler(notice_handler handler);
void show_table_notice(const char* text);
