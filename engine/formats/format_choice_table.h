#pragma once
// Every carving format in table order (the order of registration and of the tally array), each with
// its enabled flag, which run_carving sets from the descriptor at the start of every run.
#include "engine/formats/signature_index.h"

constexpr unsigned FORMAT_CHOICE_ROWS = 148;

// FORMAT_CHOICE_ROWS rows, then an end row without descriptor.
extern format_choice_row format_choice_table[FORMAT_CHOICE_ROWS + 1];
