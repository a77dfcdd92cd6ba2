/*
 * Checks how the warning text's language is chosen and written. userLanguageCode takes LC_ALL,
 * then LC_MESSAGES, then LANG, skipping empty values, and keeps the lower-cased language part,
 * with en for C, POSIX, nothing set or an unusable value. The GetLocaleInfoW shim answers the ISO
 * 639 name for the user default locale only and needs room for the terminator. warningLinesFor
 * gives each listed code its own lines and English to any other code, however close.
 */
#include <gtest/gtest.h>

#include "app/WarningLines.h"
#include "platform/locale/LocaleInfo.h"
#include "support/TempFolder.h"

TEST (WarningLanguage, LanguageComesFromTheMessagesLocale)
{
    using V = std::optional<std::string>;
    // Each row gives the three variables, an empty optional meaning not set, and the code expected
    // from them.
    const struct
    {
        V lcAll, lcMessages, lang;
        const char* code;
    } table[] = {
        { {}, {}, V ("pt_BR.UTF-8"), "pt" },
        { {}, V ("de_DE.UTF-8"), V ("pt_BR.UTF-8"), "de" },
        { V ("he_IL.UTF-8"), V ("de_DE.UTF-8"), V ("pt_BR.UTF-8"), "he" },
        { V (""), {}, V ("fr_FR"), "fr" }, // an empty value counts as not set
        { {}, {}, V ("sv"), "sv" },
        { {}, {}, V ("nl_NL@euro"), "nl" },
        { {}, {}, V ("EL_GR.UTF-8"), "el" },
        { {}, {}, V ("fil_PH.UTF-8"), "fil" },
        { {}, {}, V ("C"), "en" },
        { {}, {}, V ("C.UTF-8"), "en" },
        { {}, {}, V ("POSIX"), "en" },
        { {}, {}, {}, "en" },
        { {}, {}, V ("../x"), "en" },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << row.lcAll.value_or ("-") << " " << row.lcMessages.value_or ("-") << " "
                                         << row.lang.value_or ("-"));
        ScopedEnv all ("LC_ALL", row.lcAll), messages ("LC_MESSAGES", row.lcMessages), lang ("LANG", row.lang);
        EXPECT_EQ (userLanguageCode(), row.code);
    }
}

TEST (WarningLanguage, LocaleQueryRefusesWhatItCannotAnswer)
{
    ScopedEnv lang ("LANG", std::string ("pt_BR.UTF-8")), all ("LC_ALL", std::nullopt), messages ("LC_MESSAGES", std::nullopt);
    wchar_t buffer[8] = { L'x', L'x', L'x' };
    // A buffer of 3 holds pt and its terminator, and the count returned includes the terminator.
    EXPECT_EQ (GetLocaleInfoW (LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, 3), 3);
    EXPECT_EQ (std::wstring (buffer), L"pt");
    EXPECT_EQ (GetLocaleInfoW (LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, 2), 0) << "no room for the terminator";
    // An info type other than the ISO 639 name, and below it a locale other than the user default,
    // both get 0.
    EXPECT_EQ (GetLocaleInfoW (LOCALE_USER_DEFAULT, 0x5A, buffer, 8), 0);
    EXPECT_EQ (GetLocaleInfoW (0x0409, LOCALE_SISO639LANGNAME, buffer, 8), 0);
}

TEST (WarningLanguage, EachTableLanguageHasItsOwnLinesOthersGetEnglish)
{
    const auto english = warningLinesFor ("en");
    EXPECT_TRUE (english.line1.startsWith ("Once firmware programming is complete"));
    EXPECT_FALSE (english.hebrew);

    // Seeded with the English line, so no listed language may fall back to English's text.
    juce::StringArray seen{ english.line1 };
    for (const char* code : { "es", "fr", "ru", "pt", "id", "it", "de", "sv", "da", "fi", "nl", "el", "he" })
    {
        SCOPED_TRACE (code);
        const auto lines = warningLinesFor (code);
        EXPECT_FALSE (seen.contains (lines.line1)) << "a language's line repeats another's";
        seen.add (lines.line1);
        EXPECT_TRUE (lines.line1.contains ("Tyvo"));
        EXPECT_TRUE (lines.line2.isNotEmpty());
        // Only he sets the hebrew flag.
        EXPECT_EQ (lines.hebrew, juce::String (code) == "he");
    }

    // Decoded as UTF-8, not byte by byte.
    EXPECT_EQ (warningLinesFor ("de").line2,
               juce::String (juce::CharPointer_UTF8 ("Bitte schlie\xc3\x9f"
                                                     "en Sie alle anderen Anwendungen, bevor Sie die Firmware programmieren.")));
    // 46 is a count of characters, which the line matches only when decoded as UTF-8 like the
    // German one above.
    EXPECT_EQ (warningLinesFor ("he").line2.length(), 46);

    // Codes are matched exactly: upper case, a region suffix or an empty code all get English.
    for (const char* other : { "zh", "ja", "pl", "PT", "pt_BR", "" })
    {
        SCOPED_TRACE (other);
        EXPECT_EQ (warningLinesFor (other).line1, english.line1);
        EXPECT_FALSE (warningLinesFor (other).hebrew);
    }
}
