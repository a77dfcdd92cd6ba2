#pragma once

// A private world for the real main component. Made in this order: the framework's GUI, a home
// folder (HOME; XDG_DATA_HOME and XDG_DOWNLOAD_DIR removed, so the data, log and Downloads folders
// fall under it), a driver folder (TYVO_DRIVER_DIR) with a simulated driver on it, the test's extra
// variables, the shared fonts if asked for, and the component. Ended in the reverse order, the
// component first and the folders last; on its way out the sandbox checks that the driver saw no
// malformed request (a test that sends one on purpose clears the driver's record). Whatever the
// component calls out to or its rows point at (update hooks, MIDI ports, the test's own mixer or
// units) is the test's, made before the sandbox or ended after `component.reset()`; a test of the
// whole window builds no component here and holds its window after the sandbox.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MainComponent.h"
#include "lookandfeel/SharedFonts.h"
#include "sim/driver/DriverScenario.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/driver/UnitScenario.h"
#include "sim/scenario/ScenarioFile.h"
#include "support/MainFont.h"
#include "support/NoMalformedRequests.h"
#include "support/TempFolder.h"

// What differs between the sandbox's users.
struct AppSandboxOptions
{
    // Scenario lines for the driver ("driver", "adapter", "unit", "fault", ...): the driver
    // starts with them at once. Without them it stays stopped until the test starts it.
    std::string scenario;
    // False: the test calls buildComponent() once its own set-up is in place.
    bool buildComponent = true;
    // False: the component's scans find no driver (TYVO_DRIVER_DIR names a folder without one),
    // while the test reaches the simulated driver inside seeDriver().
    bool componentSeesDriver = true;
    // The shared fonts as the window makes them, for the component's lifetime.
    bool sharedFonts = false;
    // Set after the sandbox's own variables (std::nullopt removes one), put back before them.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;

    AppSandboxOptions& withScenario (std::string text)
    {
        scenario = std::move (text);
        return *this;
    }
    AppSandboxOptions& componentLater()
    {
        buildComponent = false;
        return *this;
    }
    AppSandboxOptions& driverHidden()
    {
        componentSeesDriver = false;
        return *this;
    }
    AppSandboxOptions& withSharedFonts()
    {
        sharedFonts = true;
        return *this;
    }
    AppSandboxOptions& withEnv (std::string name, std::optional<std::string> value)
    {
        environment.emplace_back (std::move (name), std::move (value));
        return *this;
    }
};

class AppSandbox
{
public:
    using Options = AppSandboxOptions;

    explicit AppSandbox (Options chosen = {}) : options (std::move (chosen))
    {
        for (const auto& [name, value] : options.environment)
            extraEnv.push_back (std::make_unique<ScopedEnv> (name.c_str(), value));
        if (! options.scenario.empty())
        {
            EXPECT_TRUE (load (options.scenario));
            EXPECT_TRUE (driver.start());
        }
        if (options.sharedFonts)
        {
            g_pMainFont = makeMainFont();
            g_pHebrewFont = makeHebrewFont();
        }
        if (options.buildComponent)
            buildComponent();
    }

    ~AppSandbox()
    {
        component.reset();
        if (options.sharedFonts)
        {
            g_pMainFont.reset();
            g_pHebrewFont.reset();
        }
        EXPECT_TRUE (noMalformedRequests (driver));
        driver.stop();
        while (! extraEnv.empty())
            extraEnv.pop_back();
    }

    AppSandbox (const AppSandbox&) = delete;
    AppSandbox& operator= (const AppSandbox&) = delete;

    // A new component in place of the last one, which goes first: two never live at once.
    MainComponent& buildComponent()
    {
        component.reset();
        component = std::make_unique<MainComponent>();
        return *component;
    }

    // Applies scenario lines to the driver, started or not; the units of "unit" lines stay in units.
    ::testing::AssertionResult load (const std::string& scenario)
    {
        for (const auto& line : sim::parseScenario (scenario))
        {
            std::string error;
            bool applied = false;
            if (line.keyword == "unit")
            {
                std::shared_ptr<sim::SimUnit> unit;
                int adapter = 0;
                applied = sim::applyUnitLine (driver, line, unit, adapter, error);
                if (applied)
                    units.push_back (unit);
            }
            else
                applied = sim::applyDriverLine (driver, line, error);
            if (! applied)
                return ::testing::AssertionFailure() << error;
        }
        return ::testing::AssertionSuccess();
    }

    // For the scope, TYVO_DRIVER_DIR names the simulated driver's folder, also where the component's
    // scans are kept from it.
    ScopedEnv seeDriver() const
    {
        return ScopedEnv ("TYVO_DRIVER_DIR", driverFolder.path);
    }

private:
    const Options options;
    juce::ScopedJuceInitialiser_GUI gui;

public:
    TempFolder home;
    TempFolder driverFolder;

private:
    ScopedEnv homeEnv{ "HOME", home.path };
    ScopedEnv dataEnv{ "XDG_DATA_HOME", std::nullopt };
    ScopedEnv downloadsEnv{ "XDG_DOWNLOAD_DIR", std::nullopt };
    ScopedEnv driverEnv{ "TYVO_DRIVER_DIR", options.componentSeesDriver ? driverFolder.path : driverFolder.path + "/no-driver" };
    std::vector<std::unique_ptr<ScopedEnv>> extraEnv;

public:
    sim::SimulatedDriver driver{ driverFolder.path };
    std::vector<std::shared_ptr<sim::SimUnit>> units; // of the scenarios' "unit" lines
    std::unique_ptr<MainComponent> component;
};
