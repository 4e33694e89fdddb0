// TinyXML's classes change layout with TIXML_USE_STL; Debian's header always sets it,
// so a library built without it would corrupt memory in every user. Parsing, walking and
// printing through the std::string interface exercises the members that differ.
#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TinyXml, ParsesAndPrintsThroughTheStlInterface) {
    TiXmlDocument doc;
    doc.Parse("<skin name=\"blue\"><item id=\"7\">Caption &amp; text</item></skin>");
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();

    TiXmlElement *root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ValueStr(), "skin");
    EXPECT_EQ(*root->Attribute(std::string("name")), "blue");

    TiXmlElement *item = root->FirstChildElement("item");
    ASSERT_NE(item, nullptr);
    int id = 0;
    EXPECT_EQ(item->QueryIntAttribute("id", &id), TIXML_SUCCESS);
    EXPECT_EQ(id, 7);
    EXPECT_STREQ(item->GetText(), "Caption & text");

    std::string printed;
    printed << doc;
    EXPECT_EQ(printed, "<skin name=\"blue\"><item id=\"7\">Caption &amp; text</item></skin>");
}

TEST(TinyXml, ReportsMalformedInput) {
    TiXmlDocument doc;
    doc.Parse("<skin><item></skin>");
    EXPECT_TRUE(doc.Error());
}

} // namespace
