#pragma once

// A temporary folder removed with everything in it, and a scoped environment variable: tests point
// the program at their own folders and put the old value back when they end.

#include <cstdlib>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

class TempFolder
{
public:
    TempFolder()
    {
        // Short path: Unix socket names are limited to 108 bytes.
        char pattern[] = "/tmp/tyvo-XXXXXX";
        path = ::mkdtemp (pattern);
    }
    ~TempFolder()
    {
        juce::File (path).deleteRecursively();
    }

    juce::File file() const
    {
        return juce::File (path);
    }
    juce::File operator/ (const juce::String& name) const
    {
        return file().getChildFile (name);
    }

    // Writes a text file (UTF-8, no byte-order mark) into the folder.
    juce::File write (const juce::String& name, const juce::String& content) const
    {
        auto child = file().getChildFile (name);
        child.replaceWithText (content, false, false, nullptr);
        return child;
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    std::string path;
};

class ScopedEnv
{
public:
    // std::nullopt removes the variable for the scope.
    ScopedEnv (const char* name, const std::optional<std::string>& value) : variable (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        set (value);
    }
    ~ScopedEnv()
    {
        set (previous);
    }

private:
    void set (const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (variable.c_str(), value->c_str(), 1);
        else
            ::unsetenv (variable.c_str());
    }

    std::string variable;
    std::optional<std::string> previous;
};
