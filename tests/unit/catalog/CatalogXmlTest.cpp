/*
 * Drives readCatalogXml, which parses with expat into a CatalogXmlDocument, through tables of
 * documents and byte strings. Refused documents must report a problem in expat's wording plus a
 * line number, or one of the reader's own refusals: any document type declaration, nesting past 64
 * levels, or UTF-16 input. A last test checks what is kept from a good document: only the root and
 * its direct child elements, in document order, with attribute values read as UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/catalog/CatalogXml.h"

namespace
{
// Parses into a document that is thrown away, for cases that only need the verdict and the problem
// text.
bool read (const std::string& text, juce::String& problem)
{
    CatalogXmlDocument document;
    return readCatalogXml (text.data(), text.size(), document, problem);
}

TEST (CatalogXml, AcceptsWellFormedDocumentsOnly)
{
    // Sixty-four levels pass and the extra root element makes 65, which must be refused with its
    // line.
    std::string deep;
    for (int i = 0; i < 64; ++i)
        deep = "<a>" + deep + "</a>";
    const std::string tooDeep = "<r>" + deep + "</r>";

    // Unlike the check, this reader accepts processing instructions inside elements, namespace
    // prefixes and character references up to U+10FFFF. It refuses duplicate attributes, every
    // document type declaration (even one with no declarations) and references to values that are
    // no character.
    const struct
    {
        std::string text;
        bool wellFormed;
        const char* problem;
    } cases[] = {
        { "<TyvoFirmware Version=\"1.0.7\"/>", true, "" },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TyvoFirmware Version=\"1.0.7\">\r\n"
          "  <Firmware SHA256=\"ab\" URL=\"a&amp;b.zip\"\r\n            Filename='x.bin' PCBRev=\"1\"/>\r\n"
          "</TyvoFirmware>\r\n",
          true, "" },
        { "<!-- made by hand --><?tool x?>\n<r>text &lt;&#233;&#xE9;"
          "<![CDATA[<not an element>]]><!-- <also not> --><a b = \"1\" ></a ></r>\n<!-- end -->",
          true, "" },
        { "<r><?pi?>text<?pi with data?> more text</r>", true, "" },
        { "<x:r xmlns:x=\"urn:tyvo\" x:a=\"1\"><x:b/></x:r>", true, "" },
        { "<r a=\"&#x10FFFF;&#1114111;&#xFFFD;&#9;\"/>", true, "" },
        { deep, true, "" },
        { tooDeep, false, "nested too deeply at line 1" },
        { "", false, "no element found" },
        { "   \n", false, "no element found at line 2" },
        { "this is not XML", false, "syntax error" },
        { "<r><a></b></r>", false, "mismatched tag" },
        { "<r><a>", false, "no element found" },
        { "<r a=\"1\"", false, "unclosed token" },
        { "<r a=1/>", false, "not well-formed" },
        { "<r a/>", false, "not well-formed" },
        { "<r a=\"1\"b=\"2\"/>", false, "not well-formed" },
        { "<r a=\"1\" a=\"2\"/>", false, "duplicate attribute" },
        { "<r a=\"<\"/>", false, "not well-formed" },
        { "<r a=\"1/>", false, "unclosed token" },
        { "<r>&ent;</r>", false, "undefined entity" },
        { "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&ent;</r>", false, "document type declaration" },
        { "<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"x&ent;y\"/>", false, "document type declaration" },
        { "<!DOCTYPE r PUBLIC \"-//Tyvo//Catalog//EN\" \"http://127.0.0.1:1/r.dtd\"><r/>", false, "document type declaration" },
        { "<?xml version=\"1.0\"?><!DOCTYPE r><r/>", false, "document type declaration" },
        { "<r>&amp</r>", false, "not well-formed" },
        { "<!DOCTYPE r [<!ENTITY e \"<a>&e;</a>\">]><r>&e;</r>", false, "document type declaration" },
        { "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>", false, "document type declaration" },
        { "<!DOCTYPE r [<!ATTLIST r a CDATA \"injected\">]><r/>", false, "document type declaration" },
        { "<r/><!DOCTYPE r>", false, "junk after document element" },
        { "<r/><r/>", false, "junk after document element" },
        { "<r/>trailing", false, "junk after document element" },
        { std::string ("<r>\0</r>", 8), false, "not well-formed" },
        { "<r><!-- open</r>", false, "unclosed token" },
        { "<r>< a/></r>", false, "not well-formed" },
        { "<?pi", false, "unclosed token" },
        // References to what is no character.
        { "<r a=\"&#xD800;\"/>", false, "reference to invalid character number" },
        { "<r a=\"&#x110000;\"/>", false, "reference to invalid character number" },
        { "<r a=\"&#0;\"/>", false, "reference to invalid character number" },
        { "<r>&#xFFFE;</r>", false, "reference to invalid character number" },
        { "<Katal\xc3\xb6g \xc3\xa9t\xc3\xa9=\"1\"></Katal\xc3\xb6g>", true, "" },
        { "<r>\n\n<a>\n</b></r>", false, "mismatched tag at line 4" },
        // UTF-16, which expat takes from a byte order mark or a zero byte, whatever it is told.
        { std::string ("\xff\xfe<\0r\0/\0>\0", 10), false, "UTF-16" },
        { std::string ("\xfe\xff\0<\0r\0/\0>", 10), false, "UTF-16" },
        { std::string ("<\0r\0/\0>\0", 8), false, "UTF-16" },
        { std::string ("\0<\0r\0/\0>", 8), false, "UTF-16" },
        { "\xef\xbb\xbf<r/>", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 80));
        juce::String problem;
        // The verdict and the problem phrase are checked separately, so a refusal for the wrong
        // reason still fails the case.
        EXPECT_EQ (read (c.text, problem), c.wellFormed);
        EXPECT_TRUE (problem.contains (c.problem)) << problem;
    }
}

// Each byte string is placed in both an attribute value and element text, so the UTF-8 rule is
// exercised on both paths inside a whole document.
TEST (CatalogXml, AcceptsOnlyTheShortestUtf8Forms)
{
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        { "plain ASCII", true },
        { "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xef\xbb\xbf \xf4\x8f\xbf\xbf", true }, // up to U+10FFFF
        { "", true },
        { "\xc0\xbc", false },             // '<' in two bytes
        { "\xc1\xbe", false },             // '>' in two bytes
        { "\xe0\x80\xbc", false },         // '<' in three bytes
        { "\xf0\x80\x80\xbc", false },     // '<' in four bytes
        { "\xed\xa0\x80", false },         // a surrogate
        { "\xf4\x90\x80\x80", false },     // beyond U+10FFFF
        { "\xf8\x88\x80\x80\x80", false }, // five bytes
        { "\x80", false },                 // a continuation byte alone
        { "\xc3", false },                 // cut short
        { "\xe2\x82", false },
        { "\xe2\x28\xac", false },     // the second byte no continuation byte
        { "\xe2\x82\x28", false },     // the third
        { "\xf0\x9f\x28\xb5", false }, // the third of four
        { "\xf0\x9f\x8e\x28", false }, // the fourth
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.bytes));
        juce::String problem;
        // The surrounding markup is well-formed, so the verdict rests on the bytes alone; on
        // failure the problem is printed to show which rule refused them.
        EXPECT_EQ (read ("<r a=\"" + c.bytes + "\">" + c.bytes + "</r>", problem), c.valid) << problem;
    }
}

TEST (CatalogXml, KeepsTheRootAndItsChildElementsInOrder)
{
    juce::String problem;
    CatalogXmlDocument document;
    // The byte order mark before the declaration is accepted and the ISO-8859-1 declaration is
    // ignored. The text, the comment and the nested Deeper element must not appear among the kept
    // children.
    const std::string text = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root Version=\"1.0.8\">"
                             "text<A n=\"1\" m=\"&#x41;&lt;\xc3\xa9\"><Deeper n=\"x\"/></A><!-- c --><B/>\xc3\xa9</Root>";
    ASSERT_TRUE (readCatalogXml (text.data(), text.size(), document, problem)) << problem;

    EXPECT_EQ (document.root.tag, "Root");
    // Attribute lookup is by exact name, so the lower-case version finds nothing and gives an
    // empty string.
    EXPECT_EQ (document.root.attribute ("Version"), "1.0.8");
    EXPECT_EQ (document.root.attribute ("version"), "");
    // Only direct children of the root are kept, so Deeper, nested inside A, makes no third entry.
    ASSERT_EQ (document.children.size(), 2u);
    EXPECT_EQ (document.children[0].tag, "A");
    EXPECT_EQ (document.children[0].attribute ("n"), "1");
    // UTF-8, whatever the declaration says.
    EXPECT_EQ (document.children[0].attribute ("m"), juce::String::fromUTF8 ("A<\xc3\xa9"));
    EXPECT_EQ (document.children[1].tag, "B");
    // An element written without attributes keeps an empty attribute list.
    EXPECT_TRUE (document.children[1].attributes.empty());
}
} // namespace
