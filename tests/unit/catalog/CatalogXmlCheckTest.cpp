/*
 * Drives isWellFormedCatalogXml and isStrictUtf8 with tables of byte strings and the verdict each
 * must give. For refused documents the reported problem must contain the expected phrase,
 * including the line number where one is given. The wording and the line counting are therefore
 * part of what is checked, not just the verdict.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/catalog/CatalogXmlCheck.h"

TEST (CatalogXmlCheck, AcceptsWellFormedDocumentsOnly)
{
    std::string deep;
    for (int i = 0; i < 64; ++i)
        deep = "<a>" + deep + "</a>";
    const std::string tooDeep = "<r>" + deep + "</r>";

    // Each case pairs a document with its expected verdict and a phrase the problem text must
    // contain.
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
        { "<!-- made by hand --><?tool x?><!DOCTYPE TyvoFirmware SYSTEM \"catalog.dtd\">\n<r>text &lt;&#233;&#xE9;"
          "<![CDATA[<not an element>]]><!-- <also not> --><a b = \"1\" ></a ></r>\n<!-- end -->",
          true, "" },
        { deep, true, "" },
        { tooDeep, false, "nested too deeply at line 1" },
        { "", false, "no root element" },
        { "   \n", false, "no root element at line 2" },
        { "this is not XML", false, "no root element" },
        { "<r><a></b></r>", false, "mismatched end tag" },
        { "<r><a>", false, "unexpected end of document" },
        { "<r a=\"1\"", false, "malformed start tag" },
        { "<r a=1/>", false, "quoted attribute value expected" },
        { "<r a/>", false, "'=' expected" },
        { "<r a=\"1\"b=\"2\"/>", false, "malformed start tag" },
        { "<r a=\"<\"/>", false, "'<' in an attribute value" },
        { "<r a=\"1/>", false, "unterminated attribute value" },
        { "<r>&ent;</r>", false, "unknown entity" },
        { "<r>&amp</r>", false, "unterminated reference" },
        { "<!DOCTYPE r [<!ENTITY e \"<a>&e;</a>\">]><r>&e;</r>", false, "document type with declarations" },
        { "<r/><r/>", false, "content after the root element" },
        { "<r/>trailing", false, "content after the root element" },
        { std::string ("<r>\0</r>", 8), false, "NUL character" },
        { "<r><!-- open</r>", false, "unterminated comment" },
        { "<r>< a/></r>", false, "name expected" },
        { "<r><?pi?></r>", false, "processing instruction inside an element" },
        { "<r>text<?pi?> more text</r>", false, "processing instruction inside an element" },
        { "<?pi", false, "unterminated processing instruction" },
        { "<Katal\xc3\xb6g \xc3\xa9t\xc3\xa9=\"1\"></Katal\xc3\xb6g>", true, "" },
        { "<r>\n\n<a>\n</b></r>", false, "mismatched end tag at line 4" },
    };

    for (const auto& c : cases)
    {
        // The trace is cut to 80 characters because the deep cases run to several hundred.
        SCOPED_TRACE (c.text.substr (0, 80));
        juce::String problem;
        // Passing data and size rather than a C string lets the case with an embedded NUL reach
        // the check whole instead of ending at that byte.
        EXPECT_EQ (isWellFormedCatalogXml (c.text.data(), c.text.size(), problem), c.wellFormed);
        EXPECT_TRUE (problem.contains (c.problem)) << problem;
    }
}

// Every case is a raw byte string checked on its own. Overlong forms, surrogates, values past
// U+10FFFF, five-byte forms, lone or missing continuation bytes and sequences cut off by the end
// must all be refused.
TEST (CatalogXmlCheck, AcceptsOnlyTheShortestUtf8Forms)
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
        { "\xc3", false },                 // cut short by the end
        { "\xe2\x82", false },
        { "\xe2\x28\xac", false },         // a continuation byte missing
    };

    for (const auto& c : cases)
    {
        // PrintToString shows the bytes escaped, so a failing case names its exact bytes in the
        // trace.
        SCOPED_TRACE (testing::PrintToString (c.bytes));
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.valid);
    }
}
