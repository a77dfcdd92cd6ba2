// Hostile catalogs read as a downloaded file is: each is refused within a bound of time, whatever its
// size, leaves the list as it was and gives false, so that the caller keeps the last good catalog.
// Documents that fill the size bound exactly are still read whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "app/catalog/CatalogReader.h"
#include "support/HostileCatalogs.h"
#include "support/TempFolder.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
long peakMemoryKb()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool listsImage (const juce::OwnedArray<FirmwareEntry>& firmwareList, int minor)
{
    for (auto* entry : firmwareList)
        if (entry->deviceId == 40 && entry->fwRevHi == 7 && entry->fwRevLo == minor)
            return true;
    return false;
}
} // namespace

// A Debug build on a busy machine takes under 15 ms for each refusal, well under 1 ms for the ones
// of 20 and 50 MB (their bytes are never read), and about 40 ms for a document at the bound, whose
// reading raises the peak memory by about 12 MB; the bounds below leave room for the sanitizer
// builds, and a reader that held a 50 MB document would pass the memory bound.
TEST (HostileCatalog, IsRefusedQuicklyAndAtTheSizeBoundADocumentIsStillRead)
{
    using namespace hostile;
    struct Row
    {
        Catalog catalog;
        juce::uint32 withinMs;
    };
    std::vector<Row> rows;
    for (const auto& catalog : catalogs())
        rows.push_back ({ catalog, 1000 });
    const Row edges[] = {
        { { "one attribute, one byte past the bound", [] (const juce::File& f) { return longAttribute (f, maxBytes() + 1); },
            "larger than" },
          1000 },
        { { "one comment, one byte past the bound", [] (const juce::File& f) { return longComment (f, maxBytes() + 1); }, "larger than" },
          1000 },
        { { "one attribute up to the bound", [] (const juce::File& f) { return longAttribute (f, maxBytes()); }, "" }, 3000 },
        { { "one comment up to the bound", [] (const juce::File& f) { return longComment (f, maxBytes()); }, "" }, 3000 },
    };
    rows.insert (rows.end(), std::begin (edges), std::end (edges));

    TempFolder folder;
    const auto file = folder / "TyvoFirmware.xml.download";
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.catalog.name);
        ASSERT_TRUE (row.catalog.write (file));
        const bool refused = ! row.catalog.problem.empty();

        juce::OwnedArray<FirmwareEntry> firmwareList;
        int versionChecks = 0;
        std::vector<std::string> log;
        const auto peakBefore = peakMemoryKb();
        const auto started = juce::Time::getMillisecondCounter();
        const bool read = parseCatalog (
            file, firmwareList, [&versionChecks] (const juce::String&) { ++versionChecks; },
            [&log] (const juce::String& line) { log.push_back (line.toStdString()); });
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, row.withinMs);
        EXPECT_LT (peakMemoryKb() - peakBefore, 48 * 1024) << "KB more at the peak";

        EXPECT_EQ (read, ! refused);
        EXPECT_EQ (listsImage (firmwareList, 9), ! refused);
        EXPECT_EQ (versionChecks, refused ? 0 : 1);
        if (refused)
        {
            EXPECT_THAT (log, ElementsAre (HasSubstr ("could not be read")));
            EXPECT_THAT (log, ElementsAre (HasSubstr (row.catalog.problem)));
        }
    }
}
