// Dates under a French LC_TIME, after the framework's locale query that the log banner makes: that
// query leaves the process in the user's locale, where "%b" gives "sept.". The locale is generated
// into a folder of the test's own; where that cannot be done the test is skipped.

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>

#include "app/catalog/FirmwareImageFiles.h"
#include "app/rows/DeviceRowText.h"
#include "app/rows/UpdateButtonRules.h"
#include "device/transport/CMidiHal.h"
#include "support/TempFolder.h"

namespace
{
constexpr uint32_t kSep04_2025 = 0x9924; // a PackedDate
constexpr uint32_t kSep11_2025 = 0x992B;

// Only the time category, copied from the system's French sources: a whole locale takes seconds to
// build. localedef warns about the categories left out (exit code 1) and writes the locale all the
// same; whether it took is judged by what strftime writes.
void generateFrenchTimeLocale (const TempFolder& folder)
{
    const auto source = folder.write ("fr_time", "LC_TIME\ncopy \"fr_FR\"\nEND LC_TIME\n");
    juce::ChildProcess localedef;
    const juce::StringArray command{
        "localedef", "-c", "-i", source.getFullPathName(), "-f", "ISO-8859-1", (folder / "fr_FR").getFullPathName()
    };
    if (localedef.start (command, 0))
        localedef.waitForProcessToFinish (30000);
}

juce::String septemberAsTheLocaleWritesIt()
{
    std::tm day{};
    day.tm_year = 125;
    day.tm_mon = 8;
    day.tm_mday = 11;
    char text[32] = {};
    std::strftime (text, sizeof text, "%b", &day);
    return juce::String::fromUTF8 (text);
}

struct CLocaleAfterwards
{
    ~CLocaleAfterwards()
    {
        std::setlocale (LC_ALL, "C");
    }
};
} // namespace

TEST (DateLocale, DatesKeepEnglishMonthsUnderAFrenchTimeLocale)
{
    TempFolder locales;
    generateFrenchTimeLocale (locales);

    ScopedEnv path ("LOCPATH", locales.path), all ("LC_ALL", std::nullopt), time ("LC_TIME", std::string ("fr_FR"));
    CLocaleAfterwards restore;
    juce::SystemStats::getUserLanguage(); // the banner's query
    if (septemberAsTheLocaleWritesIt() != "sept.")
        GTEST_SKIP() << "no French time locale could be generated here";

    uint32_t rowDate = kSep04_2025;
    bool invalid = false;
    const struct
    {
        const char* writer;
        juce::String text;
        const char* expected;
    } table[] = {
        { "a row's firmware date", firmwareDateText (rowDate, 40, 6, 5, invalid), "Sep 04, 2025" },
        { "the device date the button compares", deviceFirmwareDateText (kSep04_2025, invalid), "Sep 04, 2025" },
        { "the driver date in the log", CMidiHal::DriverDateText (kSep11_2025), "Sep 11 2025" },
        { "an image file's date", firmwareDateText (juce::Time (2025, 8, 11, 12, 0)), "Sep 11, 2025" },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.writer);
        EXPECT_EQ (row.text, row.expected);
    }
}
