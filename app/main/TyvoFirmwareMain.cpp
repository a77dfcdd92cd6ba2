#include <juce_gui_basics/juce_gui_basics.h>

class TyvoFirmwareApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "TyvoFirmware"; }
    const juce::String getApplicationVersion() override { return "1.0.7"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
};

START_JUCE_APPLICATION (TyvoFirmwareApplication)
