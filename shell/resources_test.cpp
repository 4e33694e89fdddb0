// The main program's resources and language files: every id the windows use exists, image
// buttons' images hold four states, every named skin and style exists, and every language file
// holds every string id.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <set>
#include <string>

#include "toolkit/gdiplus_api.h"
#include "toolkit/resources/language_files.h"
#include "toolkit/resources/resource_reader.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/resources/wide_files.h"
#include "toolkit/skins/image_pools.h"
#include "toolkit/window/app_module.h"

namespace {

// Each language file must define these ids; further ids in a file do no harm to this check.
const int kStringIds[] = {1,     2,     5,     6,     7,     8,     9,     11,    16,   17,
                          18,    19,    20,    21,    22,    23,    24,    25,    26,   27,
                          104,   201,   219,   220,   223,   224,   60001, 60002, 60003, 60004,
                          60005, 60006, 60007, 60008, 60009, 60010, 60011, 60012, 60013, 70001};

// The ASSERT macros of gtest return without a value, so a helper that returns a document has to
// use EXPECT. A failure is recorded with the id and the test goes on.
TiXmlDocument Xml(int id) {
  std::string text;
  EXPECT_TRUE(ReadXmlResource(id, text, L"xml")) << id;
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  EXPECT_FALSE(document.Error()) << id;
  return document;
}

std::map<int, std::wstring> Strings(const TiXmlDocument& document) {
  std::map<int, std::wstring> strings;
  for (const TiXmlElement* s = document.RootElement()->FirstChildElement("s"); s != nullptr;
       s = s->NextSiblingElement("s")) {
    // An element without text is stored as an empty string and so still counts as present. When an
    // id occurs twice, the later text wins.
    strings[std::atoi(s->Attribute("id"))] = Utf8ToWide(s->GetText() ? s->GetText() : "");
  }
  return strings;
}

TEST(ShellResources, EveryResourceTheWindowsUseExists) {
  // The parsed documents are dropped: loading and parsing without an error is the whole check
  // here.
  for (int id : {100, 101, 103, 105, 150}) Xml(id);
  for (int id : {4, 29, 501, 502, 503}) {
    HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageW(kvw::ThisModule(), MAKEINTRESOURCEW(id),
                                                       IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    EXPECT_NE(bitmap, nullptr) << id;
    ::DeleteObject(bitmap);
  }
  for (int id : {100, 102, 107, 201, 202, 207, 208, 209, 210, 211, 218, 219, 220}) {
    EXPECT_NE(GetPngImage(id), nullptr) << id;
  }
  // The icon group holds every size from 16 to 256.
  HRSRC group = ::FindResourceW(kvw::ThisModule(), MAKEINTRESOURCEW(9999), MAKEINTRESOURCEW(14));
  ASSERT_NE(group, nullptr);
  // The group resource (type 14) holds only a directory of sizes and ids. Each image is a resource
  // of its own (type 3), found through that directory.
  auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(kvw::ThisModule(), group)));
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    // The lookup returns the best match rather than failing when a size is absent. Without a 48
    // pixel image it would still name another icon, so only the width compared below proves that
    // the size exists.
    const int icon = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = ::FindResourceW(kvw::ThisModule(), MAKEINTRESOURCEW(icon), MAKEINTRESOURCEW(3));
    ASSERT_NE(image, nullptr) << size;
    // The width is read from a bitmap header, so the icons have to be stored as bitmaps. A PNG
    // image would fail the comparison, as its signature bytes would be read as the header.
    const auto* header = static_cast<const BITMAPINFOHEADER*>(
        ::LockResource(::LoadResource(kvw::ThisModule(), image)));
    EXPECT_EQ(header->biWidth, size);
  }
}

TEST(ShellResources, NamedSkinsAndStylesExistAndImageButtonsHoldFourStates) {
  // Filled in order, because each step checks against the one before: skins come from table 100,
  // the styles of table 101 may name those skins, and the layouts may name both.
  std::set<std::string> skins, styles;
  const TiXmlDocument skin_xml = Xml(100);
  for (const TiXmlElement* skin = skin_xml.RootElement()->FirstChildElement(); skin != nullptr;
       skin = skin->NextSiblingElement()) {
    skins.insert(skin->Attribute("name"));
    int subwidth = 0;
    // A png skin without a whole-number subwidth is not an image strip and is skipped. For the
    // others the image must be four states wide: a subwidth of 20 needs an image of 80 pixels.
    if (std::string(skin->Value()) == "png" && skin->QueryIntAttribute("subwidth", &subwidth) == TIXML_SUCCESS) {
      Gdiplus::Image* image = GetPngImage(std::atoi(skin->Attribute("src")));
      ASSERT_NE(image, nullptr) << skin->Attribute("name");
      EXPECT_EQ(int(image->GetWidth()), 4 * subwidth) << skin->Attribute("name");
    }
  }
  const TiXmlDocument style_xml = Xml(101);
  for (const TiXmlElement* style = style_xml.RootElement()->FirstChildElement("class");
       style != nullptr; style = style->NextSiblingElement("class")) {
    styles.insert(style->Attribute("name"));
    // "tipbg" names a skin that no table defines; nothing uses the style.
    if (const char* skin = style->Attribute("skin"); skin != nullptr && std::string(skin) != "tipbg") {
      EXPECT_TRUE(skins.count(skin)) << style->Attribute("name") << " -> " << skin;
    }
  }
  // Every class and skin the layouts name.
  for (int layout : {103, 105, 150}) {
    const TiXmlDocument document = Xml(layout);
    // Walks the element tree with an explicit stack instead of recursion. Each element is taken
    // off once and its children are put on, so the loop ends when the whole layout has been seen.
    // The order of visits does not matter, since each element is checked by itself.
    std::vector<const TiXmlElement*> pending = {document.RootElement()};
    while (!pending.empty()) {
      const TiXmlElement* element = pending.back();
      pending.pop_back();
      // An element without the attribute passes; only names that are given have to exist.
      if (const char* name = element->Attribute("class")) { EXPECT_TRUE(styles.count(name)) << name; }
      if (const char* name = element->Attribute("skin")) { EXPECT_TRUE(skins.count(name)) << name; }
      for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
           child = child->NextSiblingElement()) {
        pending.push_back(child);
      }
    }
  }
}

TEST(ShellResources, EveryLanguageFileHoldsEveryStringAndEnglishAsQuoted) {
  // The range includes both ends, so a new language within it needs its file before this test
  // passes. The ASSERT lines stop at the first file that cannot be read or parsed, while missing
  // ids are all reported.
  for (int language = kFirstLanguageId; language <= kLastLanguageId; ++language) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(LanguageFilePath(language), text, 1 << 20)) << language;
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    ASSERT_FALSE(document.Error()) << language;
    const auto strings = Strings(document);
    for (int id : kStringIds) EXPECT_TRUE(strings.count(id)) << language << ": " << id;
    // The built-in tables hold the same texts as the files.
    if (language <= 813) { EXPECT_EQ(Strings(Xml(language)), strings) << language; }
  }
  std::string english;
  ReadWholeFile(LanguageFilePath(803), english, 1 << 20);
  TiXmlDocument document;
  document.Parse(english.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const auto strings = Strings(document);
  // Only these English texts are fixed word for word. Others, such as 26 and 60002, have to exist
  // but may be reworded freely.
  const std::map<int, std::wstring> quoted = {
      {18, L"OK"}, {19, L"Cancel"}, {20, L"Abort"}, {21, L"Retry"}, {22, L"Ignore"},
      {23, L"Yes"}, {24, L"No"}, {25, L"Continue"}, {27, L"Do not display this message again"},
      {60001, L"FILE SHREDDER"}, {60003, L"Name"}, {60004, L"Size"}, {60005, L"Date Modified"},
      {60006, L"Add"}, {60007, L"Remove"}, {60008, L"Shred Now"}, {60009, L"File Shredder"},
      {60010, L"Shred Completed."}};
  // With at(), a missing id raises an exception instead of passing as an empty text.
  for (const auto& [id, text] : quoted) EXPECT_EQ(strings.at(id), text) << id;
}

}  // namespace
