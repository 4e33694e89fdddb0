// The shipped language files against the English one: every file holds every English id, each
// text with the English placeholders, string references and markup in the same order, and no
// other language ships the English file as its own.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

const char* const kLanguages[] = {"den", "ger", "esp", "fre", "ita", "jpn", "ned",
                                  "nor", "pol", "por", "fin", "swe", "tpe"};

std::string PathOf(const std::string& code) { return std::string(KV_LANGUAGE_DIR) + "/" + code + ".xml"; }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// id -> text (CDATA sections read as their text), in file order.
std::vector<std::pair<std::string, std::string>> Texts(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> texts;
  TiXmlDocument document;
  if (!document.LoadFile(path.c_str(), TIXML_ENCODING_UTF8)) return texts;
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || root->ValueStr() != "string") return texts;
  for (const TiXmlElement* s = root->FirstChildElement("s"); s != nullptr; s = s->NextSiblingElement("s")) {
    const char* id = s->Attribute("id");
    const char* text = s->GetText();
    texts.emplace_back(id != nullptr ? id : "", text != nullptr ? text : "");
  }
  return texts;
}

// What a translation must keep: printf conversions, string references and markup tags.
std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex token(R"(%str\d+%|%[-+ #0]*\d*(\.\d+)?(hh|h|ll|l|I64)?[diouxXsScCpf%]|<[^>]*>)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

TEST(LanguageFiles, EveryLanguageHasEveryEnglishIdWithItsPlaceholders) {
  const auto english = Texts(PathOf("eng"));
  ASSERT_GT(english.size(), 30u);
  const std::string english_bytes = Bytes(PathOf("eng"));
  for (const char* code : kLanguages) {
    const auto texts = Texts(PathOf(code));
    std::map<std::string, std::string> by_id(texts.begin(), texts.end());
    EXPECT_EQ(texts.size(), by_id.size()) << code << ": an id given twice";
    for (const auto& [id, text] : english) {
      const auto found = by_id.find(id);
      if (found == by_id.end()) {
        ADD_FAILURE() << code << ": id " << id << " missing";
        continue;
      }
      EXPECT_EQ(Placeholders(found->second), Placeholders(text)) << code << ": id " << id;
    }
    EXPECT_EQ(texts.size(), english.size()) << code << ": ids the English file does not have";
    EXPECT_NE(Bytes(PathOf(code)), english_bytes) << code << " ships the English texts";
  }
}

}  // namespace
