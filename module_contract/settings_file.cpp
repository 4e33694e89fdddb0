/*
 * Stores the language number in an ini file through the Windows profile functions. Reading and
 * writing both take their path from one function, so either call also resets the file's
 * attributes.
 */
#include "module_contract/settings_file.h"

#include <windows.h>

#include <string>

#include "toolkit/resources/language_files.h"
#include "toolkit/resources/wide_files.h"

std::wstring GetSettingsFilePath() {
  // The whole program path, never one cut at MAX_PATH: a cut path would name another folder.
  const std::wstring path = LongPathForm(ProgramFolder() + L"systemconfig.ini");
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // This replaces the whole attribute set; a read-only file would otherwise make a later write
  // fail. A missing file is left to the write to create.
  if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return path;
}

LanguageId ReadLanguageSetting() {
  return LanguageId(::GetPrivateProfileIntW(L"main", L"language", kDefaultLanguageId,
                                            GetSettingsFilePath().c_str()));
}

bool WriteLanguageSetting(LanguageId language) {
  const std::wstring value = std::to_wstring(language);
  return ::WritePrivateProfileStringW(L"main", L"language", value.c_str(),
                                      GetSettingsFilePath().c_str()) != FALSE;
}
