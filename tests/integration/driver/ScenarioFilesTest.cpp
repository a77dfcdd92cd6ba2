// Scenarios as tyvo-devsim reads them: every file of sim/scenarios loads, and every keyword refuses a
// key it does not know, naming its line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/driver/SimulatedDriver.h"
#include "sim/scenario/ScenarioDevices.h"
#include "support/TempFolder.h"

namespace
{
::testing::AssertionResult loads (const std::string& text, sim::ScenarioDevices& devices)
{
    // Each call builds its own driver in a fresh temporary folder, so one scenario never sees
    // another's adapters; only the devices table is handed back to the caller.
    TempFolder folder;
    sim::SimulatedDriver driver (folder.path);
    std::string error;
    if (sim::applyScenario (driver, sim::parseScenario (text), devices, error))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error;
}
} // namespace

TEST (ScenarioFiles, EveryScenarioLoads)
{
    int files = 0;
    // TYVO_TEST_SUPPORT_DIR comes from the build; the scenarios folder is found two levels above
    // it, and entries with any other extension are skipped.
    for (const auto& entry : std::filesystem::directory_iterator (TYVO_TEST_SUPPORT_DIR "/../../sim/scenarios"))
    {
        if (entry.path().extension() != ".scenario")
            continue;
        SCOPED_TRACE (entry.path().string());
        std::ifstream file (entry.path());
        std::stringstream text;
        text << file.rdbuf();
        sim::ScenarioDevices devices;
        EXPECT_TRUE (loads (text.str(), devices));
        // A scenario must give something to drive: either it uses the simulated driver or it
        // declares at least one network unit.
        EXPECT_TRUE (devices.usesDriver || ! devices.networkUnits.empty());
        ++files;
    }
    // Without this a wrong or empty folder would run the loop zero times and still pass.
    EXPECT_GT (files, 0) << "no scenario found";
}

TEST (ScenarioFiles, EveryKeywordRefusesAKeyItDoesNotKnow)
{
    const struct
    {
        const char* line;
        const char* error; // nullptr: the line applies
    } cases[] = {
        { "driver version=2.0.24b serail=1", "driver has no key serail" },
        { "adapter 0 id=0x0028 serail=0x28a12345", "adapter has no key serail" },
        { "adapter 0 id=0x0028 controls.250=7", "adapter has no key controls.250" },
        { "adapter 0 id=0x0028 control.250=7", nullptr },
        { "pcie-timeline erase-ms=400 stall=3", "pcie-timeline has no key stall" },
        { "talun erase-ms=200 serial-readbak=broken", "talun has no key serial-readbak" },
        { "fault request=GET_CONTROL hangs=1", "fault has no key hangs" },
        { "midi 0 oversise=4096", "midi has no key oversise" },
        { "unit 0 profile=orelle16 modul=21", "unit has no key modul" },
        { "network-unit 2 profle=orelle16", "network-unit has no key profle" },
        { "cards 2", "unknown keyword cards" },
    };
    // Only the control.250 row is expected to apply; controls.250 differs from it by one letter
    // and must still be refused, so a near miss cannot slip through as a known key.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        sim::ScenarioDevices devices;
        // The line comes second, so that the error must name its own line.
        const auto result = loads (std::string ("driver version=3.0.0\n") + c.line, devices);
        if (c.error == nullptr)
        {
            EXPECT_TRUE (result);
            continue;
        }
        EXPECT_FALSE (result);
        EXPECT_NE (std::string (result.message()).find (std::string ("line 2: ") + c.error), std::string::npos) << result.message();
    }
}
