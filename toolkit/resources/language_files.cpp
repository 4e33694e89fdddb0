#include "toolkit/resources/language_files.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <new>

#include "toolkit/hooks.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/resources/color_parse.h"
#include "toolkit/resources/wide_files.h"

namespace {

constexpr const wchar_t* kLanguageFiles[] = {
    L"den.xml", L"ger.xml", L"eng.xml", L"esp.xml", L"fre.xml", L"ita.xml", L"jpn.xml",
    L"ned.xml", L"nor.xml", L"pol.xml", L"por.xml", L"fin.xml", L"swe.xml", L"tpe.xml"};
static_assert(std::size(kLanguageFiles) == kLastLanguageId - kFirstLanguageId + 1);

// Language files are a few hundred kilobytes; anything far larger is not one.
constexpr DWORD kMaxLanguageFileBytes = 16u << 20;

// Stores every <s> entry of a parsed language document; false when the root is not "string".
bool FillStringTable(const TiXmlDocument& document) {
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || std::string(root->Value()) != "string") return false;
  for (const TiXmlElement* entry = root->FirstChildElement("s"); entry != nullptr;
       entry = entry->NextSiblingElement("s")) {
    const char* id_text = entry->Attribute("id");
    if (id_text == nullptr) continue;
    try {
      const char* body = entry->GetText();
      BkString::Set(ParseDecimal(id_text),
                    ReplaceBrandWord(body != nullptr ? Utf8ToWide(body) : std::wstring()));
    } catch (const std::bad_alloc&) {
      const std::wstring shown = Utf8ToWide(id_text);
      ShowToolkitAlert(shown, shown);
    }
  }
  return true;
}

// Parses the document after mending its malformed UTF-8: the parser takes a lead byte's length
// on trust, so a cut character would swallow the markup after it and lose the whole file.
bool ParseRepaired(const std::string& xml, TiXmlDocument& document) {
  document.Parse(RepairUtf8(xml).c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !document.Error();
}

// A missing languages folder fails every module's load in turn; the user hears of it once. Each
// deliverable carries its own toolkit, so the note lives in the process's atom table, which
// they all share. A file that is missing or broken in a folder that exists is reported each time.
bool FirstReportOfMissingFolder(const std::wstring& path) {
  const size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos) return true;
  const std::wstring folder = path.substr(0, cut);
  const DWORD attributes = ::GetFileAttributesW(LongPathForm(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a of the folder's name, letter case folded
  for (wchar_t c : folder) {
    hash = (hash ^ uint16_t(std::towlower(c))) * 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Korvalen.MissingLanguages.%016llx", static_cast<unsigned long long>(hash));
  if (::FindAtomW(name) != 0) return false;
  ::AddAtomW(name);
  return true;
}

}  // namespace

int NormaliseLanguageId(int language_id) {
  return language_id >= kFirstLanguageId && language_id <= kLastLanguageId ? language_id
                                                                           : kDefaultLanguageId;
}

const wchar_t* LanguageFileName(int language_id) {
  return kLanguageFiles[NormaliseLanguageId(language_id) - kFirstLanguageId];
}

std::wstring LanguageFilePath(int language_id) {
  return ProgramFolder() + L"languages\\" + LanguageFileName(language_id);
}

bool LoadLanguageFile(int language_id) {
  return LoadLanguageFileFromPath(LanguageFilePath(language_id));
}

bool LoadLanguageFileFromPath(const std::wstring& path) {
  std::string xml;
  TiXmlDocument document;
  // The file is read through its wide path and the buffer parsed, so the program's folder may
  // have any name and length.
  if (!ReadWholeFile(path, xml, kMaxLanguageFileBytes) || !ParseRepaired(xml, document)) {
    if (FirstReportOfMissingFolder(path)) ShowToolkitAlert(path, L"Korvalen");
    return false;
  }
  return FillStringTable(document);
}

bool LoadLanguageXml(const std::string& xml) {
  TiXmlDocument document;
  return ParseRepaired(xml, document) && FillStringTable(document);
}

std::wstring ReplaceBrandWord(std::wstring text) {
  static const std::wstring kBrand = L"Drevanta";
  static const std::wstring kSecondBrand = L"Ombrisk";
  std::wstring lowered = text;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](wchar_t c) { return wchar_t(std::towlower(c)); });
  if (lowered.find(L"drevanta") == std::wstring::npos) return text;
  for (size_t at = text.find(kBrand); at != std::wstring::npos;
       at = text.find(kBrand, at + kSecondBrand.size())) {
    text.replace(at, kBrand.size(), kSecondBrand);
  }
  return text;
}
