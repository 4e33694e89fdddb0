#pragma once
// Wildcard matching ('*' any run, '?' one character) and lists of patterns.

struct nvx_pattern_list {
  int count;
  wchar_t** array;  // each into `string`
  int flags;        // bit 0: compare ignoring case
  wchar_t* string;  // owned copy of the source, separators replaced by terminators
};

constexpr int NVX_PATTERN_IGNORE_CASE = 1;

int nvx_wildcard_match(const wchar_t* text, const wchar_t* pattern, int flags);
// Patterns separated by ';' or '"'; empty ones are skipped.
int nvx_patcomp(nvx_pattern_list* list, const wchar_t* text);
int nvx_patmatch(const wchar_t* text, const nvx_pattern_list* list);
void nvx_patfree(nvx_pattern_list* list);
