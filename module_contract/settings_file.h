#pragma once
// The settings file systemconfig.ini beside the program: the task modules' language, written by
// the settings menu and read by each module when it creates its window.
#include <string>

#include "module_contract/module_interface.h"

// The settings file's path, made writable (read-only, hidden and system cleared) when it exists.
std::wstring GetSettingsFilePath();
// [main] language, 803 when the file, section or key is missing; text that is no number reads 0.
LanguageId ReadLanguageSetting();
bool WriteLanguageSetting(LanguageId language);
