#pragma once
// Language files: "languages\<code>.xml" beside the program, root element "string" with entries
// <s id="N">text</s>, loaded into the string table BkString.
#include <string>

constexpr int kFirstLanguageId = 801;
constexpr int kLastLanguageId = 814;
constexpr int kDefaultLanguageId = 803;  // English

// Ids outside 801..814 stand for the default language.
int NormaliseLanguageId(int language_id);
// "eng.xml" and the like, for the normalised id.
const wchar_t* LanguageFileName(int language_id);
// The program's folder, then "languages\", then the file name of the id.
std::wstring LanguageFilePath(int language_id);

// Fills the string table from the language file of the id; true when its root was "string".
// A file that cannot be read or parsed is reported with its path and answers false; while its
// folder is missing, only the process's first such load (in any module) is reported.
bool LoadLanguageFile(int language_id);
bool LoadLanguageFileFromPath(const std::wstring& path);
// The table-filling step over a document already in memory (UTF-8 XML); false when the text does
// not parse or its root is not "string".
bool LoadLanguageXml(const std::string& xml);

// Puts the second brand name in place of each "Drevanta" when the text holds the brand name in
// any letter case.
std::wstring ReplaceBrandWord(std::wstring text);
