/*
 * The main window installs the application's look and feel and builds the shared fonts from
 * embedded typefaces. It owns and shows the MainComponent and maps F5 to a device rescan and
 * Alt+F4 to exit. Every close goes through the component, so a running download or update can
 * refuse it. The destructor undoes this: first the fonts, then the key mappings and the content,
 * and last the typefaces themselves.
 */
#include "app/MainAppWindow.h"

#include <TyvoFonts.h>

#include "app/MainComponent.h"
#include "device/ProcessGlobals.h"
#include "lookandfeel/SharedFonts.h"

namespace
{
// The two embedded typefaces, made with the first window and released with the last one: left to
// the static clean-up at exit, they would outlive the framework's leak check of their glyphs.
juce::Typeface::Ptr& mainTypeface()
{
    // Made on the first call and kept for later windows until the destructor sets it back to null.
    static juce::Typeface::Ptr typeface;
    if (typeface == nullptr)
        typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoBold_ttf, (size_t) BinaryData::RobotoBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr& hebrewTypeface()
{
    static juce::Typeface::Ptr typeface;
    if (typeface == nullptr)
        typeface =
            juce::Typeface::createSystemTypefaceFor (BinaryData::NotoSansHebrewBold_ttf, (size_t) BinaryData::NotoSansHebrewBold_ttfSize);
    return typeface;
}

// A null typeface falls back to the default font; either way the height is 16.
std::unique_ptr<juce::Font> makeSharedFont (const juce::Typeface::Ptr& typeface)
{
    auto font = typeface != nullptr ? std::make_unique<juce::Font> (typeface) : std::make_unique<juce::Font>();
    font->setHeight (16.0f);
    return font;
}
} // namespace

MainAppWindow::MainAppWindow (const juce::String& name) :
    juce::DocumentWindow (name, juce::Colour (0xff3f3f3f), juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    // Every component without a look and feel of its own draws with this member.
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    // Made before the component, whose constructor builds its labels from g_pMainFont and
    // g_pHebrewFont.
    g_pMainFont = makeSharedFont (mainTypeface());
    g_pHebrewFont = makeSharedFont (hebrewTypeface());

    setTitleBarTextCentred (false);
    setUsingNativeTitleBar (false);

    // The window shows the component but our member owns it, so the destruction order stays ours.
    mainComponent = std::make_unique<MainComponent>();
    // The true makes the window follow the content's size, which the component sets to 1024 by
    // 768.
    setContentNonOwned (mainComponent.get(), true);

    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    // The window is its own command target. getNextCommandTarget returns null, so no other target
    // is tried.
    commandManager->registerAllCommandsForTarget (this);
    addKeyListener (commandManager->getKeyMappings());

    // Falls back to 1024 by 768 while the window still has no size.
    auto w = getWidth() > 0 ? getWidth() : 1024;
    auto h = getHeight() > 0 ? getHeight() : 768;

    // The union of all displays' usable areas, to which the window is shrunk. Example: a
    // 768-pixel-high display with a 40-pixel panel leaves 728, so the window becomes 728 high.
    juce::Rectangle<int> screen;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (! display.userArea.isEmpty())
            screen = screen.isEmpty() ? display.userArea : screen.getUnion (display.userArea);

    if (! screen.isEmpty())
        centreWithSize (juce::jmin (w, screen.getWidth()), juce::jmin (h, screen.getHeight()));
    else
        centreWithSize (w, h);

    setVisible (true);
}

MainAppWindow::~MainAppWindow()
{
    g_pMainFont.reset();
    g_pHebrewFont.reset();

    removeKeyListener (commandManager->getKeyMappings());
    commandManager.reset();

    // The component is detached from the window before it is deleted, since the window does not
    // own it.
    clearContentComponent();
    mainComponent.reset();

    // By now the fonts and the component are gone, so these drop the window's last references here
    // rather than at exit.
    mainTypeface() = nullptr;
    hebrewTypeface() = nullptr;
}

void MainAppWindow::closeButtonPressed()
{
    if (mainComponent == nullptr)
        return;
    // A running download keeps the window open, and the component is told so.
    if (mainComponent->hasDownloadTask())
    {
        logIfOpen ("Close refused: a download is in progress.");
        mainComponent->closeRefusedForDownload();
        return;
    }

    // The close is logged only when no programming run is going on.
    if (! mainComponent->hasProgrammingThread())
        logIfOpen ("Close Button Pressed");
    // false: a close refused during an update is not carried out once the update ends.
    mainComponent->requestQuit (false);
}

juce::ApplicationCommandTarget* MainAppWindow::getNextCommandTarget()
{
    return nullptr;
}

void MainAppWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // Their keys, F5 and Alt+F4, are set in getCommandInfo.
    commands.add (rescanDevicesCommand);
    commands.add (juce::StandardApplicationCommandIDs::quit);
}

void MainAppWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == rescanDevicesCommand)
    {
        result.setInfo ("Rescan devices", "Rescans all devices.", "General", 0);
        result.addDefaultKeypress (juce::KeyPress::F5Key, juce::ModifierKeys::noModifiers);
    }
    else if (commandID == juce::StandardApplicationCommandIDs::quit)
    {
        result.setInfo ("Exit", juce::String(), "General", 0);
        result.addDefaultKeypress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier);
    }
}

bool MainAppWindow::perform (const InvocationInfo& info)
{
    // Exit takes the same path as the close button, with the same refusals.
    if (info.commandID == juce::StandardApplicationCommandIDs::quit)
        closeButtonPressed();
    else if (info.commandID == rescanDevicesCommand)
        mainComponent->rescanDevices();

    // Returns true for every command, including ones it does not handle.
    return true;
}
