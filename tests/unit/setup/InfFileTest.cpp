/*
 * Tests the INF parser on the installer's shipped INF and on small texts. It checks how a line
 * splits into an optional key and its fields, and how quotes, comments and %string% substitutions
 * are read. It also checks which error code and line each refused text reports. A parse result
 * carries either an inf with sections and lines, or an error code with errorLine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/setup/InfFile.h"
#include "platform/setup/LastError.h"

TEST (InfFile, ReadsTheShippedInf)
{
    std::ifstream in (TYVO_SOURCE_DIR "/installer/TyvoFirmware.inf");
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = parseInf (text.str());
    // On failure the message shows the error code in hex and the line where it was found.
    ASSERT_TRUE (parsed.inf) << std::hex << parsed.error << " on line " << parsed.errorLine;

    const auto& inf = *parsed.inf;
    // Section and key are looked up in lowercase here, which only works if these lookups ignore
    // case.
    const auto* copy = inf.line ("defaultinstall", "copyfiles");
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->fields, std::vector<std::string>{ "TyvoFirmware.Files" });
    const auto* destination = inf.line ("DestinationDirs", "TyvoFirmware.Files");
    ASSERT_NE (destination, nullptr);
    EXPECT_EQ (destination->fields, (std::vector<std::string>{ "16422", "Tyvo Sound Works" }));
    const auto* files = inf.section ("TyvoFirmware.Files");
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->lines.size(), 1u);
    EXPECT_EQ (files->lines[0].fields, std::vector<std::string>{ "TyvoFirmware.exe" });
}

TEST (InfFile, FieldsQuotesAndStrings)
{
    const auto parsed = parseInf ("[S]\r\n"
                                  "  key  =  one , \" two, quoted \" ,, \"say \"\"hi\"\"\" ; comment\r\n"
                                  "plain;comment\n"
                                  "percent = 100%%, %Name% and %NAME%\n"
                                  "[s]\n"
                                  "joined = yes\n"
                                  "[Strings]\n"
                                  "name = \"Tyvo; Sound\"\n");
    ASSERT_TRUE (parsed.inf) << std::hex << parsed.error << " on line " << parsed.errorLine;
    const auto* s = parsed.inf->section ("S");
    ASSERT_NE (s, nullptr);
    // Four lines, not three, because the later [s] section adds its line to [S]. Text after ';' is
    // dropped, and "plain" keeps no key.
    ASSERT_EQ (s->lines.size(), 4u);
    EXPECT_EQ (s->lines[0].key, "key");
    // Unquoted fields lose their surrounding spaces, while quoted ones keep them. A quoted comma
    // does not split the field, an empty field between two commas stays, and a doubled quote
    // inside quotes reads as one quote.
    EXPECT_EQ (s->lines[0].fields, (std::vector<std::string>{ "one", " two, quoted ", "", "say \"hi\"" }));
    EXPECT_EQ (s->lines[1].key, std::nullopt);
    EXPECT_EQ (s->lines[1].fields, std::vector<std::string>{ "plain" });
    // %% becomes one %, and both %Name% and %NAME% find the [Strings] key name regardless of case.
    // The ';' inside that quoted string value does not start a comment.
    EXPECT_EQ (s->lines[2].fields, (std::vector<std::string>{ "100%", "Tyvo; Sound and Tyvo; Sound" }));
    EXPECT_EQ (s->lines[3].key, "joined");
}

TEST (InfFile, RefusesWhatItDoesNotRead)
{
    const struct
    {
        std::string text;
        DWORD error;
        // The line counted from 1 on which the text was refused.
        UINT line;
    } cases[] = {
        { "key = value\n[S]\n", ERROR_EXPECTED_SECTION_NAME, 1 },
        { "[S]\n[Unclosed\n", ERROR_BAD_SECTION_NAME_LINE, 2 },
        { "[S] trailing\n", ERROR_BAD_SECTION_NAME_LINE, 1 },
        { "[]\n", ERROR_BAD_SECTION_NAME_LINE, 1 },
        { "[S]\n; fine\n\nkey = \"open\n", ERROR_GENERAL_SYNTAX, 4 },
        { "[S]\nkey = continued \\\nmore\n", ERROR_GENERAL_SYNTAX, 2 },
        { "[S]\nkey = %Unknown%\n[Strings]\nKnown = 1\n", ERROR_GENERAL_SYNTAX, 2 },
        { "[S]\nkey = 50%\n", ERROR_GENERAL_SYNTAX, 2 },
        { std::string ("[S]\nkey = a\0b\n", 14), ERROR_GENERAL_SYNTAX, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseInf (c.text);
        EXPECT_FALSE (parsed.inf);
        EXPECT_EQ (parsed.error, c.error);
        EXPECT_EQ (parsed.errorLine, c.line);
    }

    // A section name of 256 characters gets its own error code while 255 still parses, so 255 is
    // the longest name accepted.
    EXPECT_EQ (parseInf ("[" + std::string (256, 'n') + "]\n").error, ERROR_SECTION_NAME_TOO_LONG);
    EXPECT_TRUE (parseInf ("[" + std::string (255, 'n') + "]\n").inf);
}
