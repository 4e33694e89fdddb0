/*
 * Maps UTF-16 code units to lower case through a flat table with one slot per unit, expanded once
 * from compact runs. Until nvx_init_case_tables has run, nvx_towlower returns its argument
 * unchanged; the ASCII helpers need no table.
 */
#include "defrag/native/nvx_case.h"

namespace {

struct lowercase_run {
  // A run of first 0x41, last 0x5A, step 1 and delta 32 would map 'A'-'Z' to 'a'-'z'; a step of 2
  // suits ranges where the cases alternate.
  uint16_t first, last, step;
  int32_t delta;
};

const lowercase_run lowercase_runs[] =
#include "defrag/native/nvx_lowercase_runs.inc"
    ;

uint16_t lowercase_table[65536];
bool tables_made = false;

}  // namespace

void nvx_init_case_tables() {
  if (tables_made) return;
  // The counter is wider than 16 bits so that a run ending at 0xFFFF can finish instead of
  // wrapping to 0.
  for (const lowercase_run& run : lowercase_runs)
    for (uint32_t c = run.first; c <= run.last; c += run.step)
      lowercase_table[c] = static_cast<uint16_t>(static_cast<int32_t>(c) + run.delta);
  // Zero marks a slot that no run has filled, and such a unit maps to itself.
  for (uint32_t c = 0; c < 65536; c++)
    if (!lowercase_table[c]) lowercase_table[c] = static_cast<uint16_t>(c);
  tables_made = true;
}

wchar_t nvx_towlower(wchar_t c) {
  static_assert(sizeof(wchar_t) == 2, "the native layer works on UTF-16 text");
  return tables_made ? static_cast<wchar_t>(lowercase_table[static_cast<uint16_t>(c)]) : c;
}

char nvx_toupper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char nvx_tolower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
