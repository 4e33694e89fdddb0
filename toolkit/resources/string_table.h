#pragma once
// BkString: the process-wide table from string id to text in the user's language. Entries are
// added or replaced, never removed.
#include <string>

namespace BkString {

// The text of the id, or null when the id has no entry (an empty text is an entry).
const std::wstring* Lookup(int id);
void Set(int id, std::wstring text);

}  // namespace BkString

inline const std::wstring* LookupString(int id) { return BkString::Lookup(id); }

// Replaces each "%strN%" (N > 0) by the text of string N (nothing when N has no entry). The search
// resumes after the inserted text, so a text that refers to itself is expanded once and ends.
void ExpandStringRefs(std::wstring& text);
