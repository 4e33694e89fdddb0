#pragma once
// Sizes as human-readable texts ("1.50 KB") and back, in units of 1024.
#include <cstdint>

int nvx_bytes_to_hr(uint64_t bytes, int digits, char* buffer, int length);
uint64_t nvx_hr_to_bytes(const char* text);
