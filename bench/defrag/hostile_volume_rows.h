#pragma once
// Every job kind on hostile volumes: one file in one-cluster pieces among as many small files,
// free space only in one-cluster holes, a volume 99 % full, an MFT in hundreds of pieces, move
// requests refused part-way, and a volume a full optimisation has just put in order.
#include <cstdint>
#include <string>

// `pieces` sizes the file in one-cluster pieces; `kinds` as for job_kind_rows.
void hostile_volume_rows(uint32_t seed, uint64_t pieces, const std::string& kinds);
