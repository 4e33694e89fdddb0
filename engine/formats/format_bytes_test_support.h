#pragma once
// Small, valid files built byte by byte for the format and carving tests.
#include <cstdint>
#include <string>
#include <vector>

namespace formattest {

using Bytes = std::vector<std::uint8_t>;

// A baseline JPEG: SOI, APP0 (JFIF), DQT, SOF0, DHT, SOS, scan_length bytes of entropy-coded data
// (with stuffed FF 00 and a restart marker) and EOI. `exif` adds an Exif APP1 segment after APP0.
Bytes make_jpeg(std::size_t scan_length, std::uint16_t width = 64, std::uint16_t height = 48,
                const Bytes& exif = {});
// An Exif APP1 segment whose IFD0 points at `thumbnail` (stored inside the segment).
Bytes make_exif_segment(const Bytes& thumbnail, const std::string& date = "2020:01:02 03:04:05");
// A TIFF with one IFD: width, height, optional Make, and the strips given as (offset, length);
// the strip data itself is not written, the file is padded to `total_size` with 0x55.
Bytes make_tiff(bool big_endian, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& strips,
                std::size_t total_size, const std::string& make = "");

}  // namespace formattest
