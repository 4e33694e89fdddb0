// Descriptors of the formats whose modules are not built yet: they are listed in the format choice
// table but register no signature. A module that gets built moves its row into its own file.
#include "engine/formats/format_descriptors.h"

// Constant descriptors whose last field, register_signatures, is null. When such a format is
// enabled, build_signature_index and collect_signatures still give it a tally row but skip the
// registration call, so no rule points to it and find_header cannot report it. The index test
// checks both sides of this: a format has rules exactly when that pointer is set. A
// namespace-scope const is local to its file in C++ unless an extern declaration came before it,
// so the include has to stay above these rows.
const format_descriptor format_aif = {"aif", "Audio Interchange File Format", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
// 50 * 1024 * 1024, in the place where most rows have DEFAULT_SIZE_LIMIT.
const format_descriptor format_all = {"all", "Cubase Song file: .all", 0, 52428800, 1, 1, nullptr};
// 100 * 1024 * 1024; wv below has the same limit.
const format_descriptor format_als = {"als", "Ableton Live Sets", 0, 104857600, 1, 1, nullptr};
const format_descriptor format_amr = {"amr", "Adaptive Multi-Rate", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_ape = {"ape", "Monkey's Audio compressed format", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_asf = {"asf", "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_au = {"au", "Sun/NeXT audio data", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_caf = {"caf", "Core Audio Format", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_ddf = {"ddf", "Didson Data File", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_dmp = {"dmp", "Oracle Dump (export)", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_ds2 = {"ds2", "Digital Speech Standard v2", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_dss = {"dss", "Digital Speech Standard", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_dv = {"dv", "DIF Digital Video", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
// 200 * 1024 * 1024, the largest limit written as a number here.
const format_descriptor format_flv = {"flv", "Macromedia", 0, 209715200, 1, 1, nullptr};
const format_descriptor format_mid = {"mid", "MIDI Musical Instrument Digital Interface", 0, 52428800, 1, 1, nullptr};
const format_descriptor format_mov = {"mov", "mov/mp4/3gp/3g2/jp2", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_mp3 = {"mp3", "MP3 audio (MPEG ADTS, layer III, v1)", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_mpg = {"mpg", "Moving Picture Experts Group video", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_riff = {"riff", "RIFF audio/video: wav, cdr, avi", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
// The 0 just before the null pointer is default_enabled: the choice table test expects ts among
// the formats that are off by default.
const format_descriptor format_ts = {"ts", "MPEG transport stream (TS)", 0, DEFAULT_SIZE_LIMIT, 1, 0, nullptr};
const format_descriptor format_veg = {"veg", "Sony Vegas", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_wtv = {"wtv", "Windows Media Center TV", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
// The 0 here is the flag before default_enabled, so wv stays on by default, unlike ts.
const format_descriptor format_wv = {"wv", "WavPack, Hybrid Lossless Wavefile Compressor", 0, 104857600, 0, 1, nullptr};
const format_descriptor format_xm = {"xm", "FastTrackerII Extended Module", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_xpt = {"xpt", "Mozilla XPCOM Type Library", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
