#pragma once

// A fresh folder under the system's temporary folder, deleted with everything in it at the end.

#include <juce_core/juce_core.h>

class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("tyvo-test", "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File write (const juce::String& name, const juce::String& content) const
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (content, false, false, nullptr);
        return file;
    }

private:
    juce::File folder;
};
