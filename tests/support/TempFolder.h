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
    ~TempFolder() { juce::File (path).deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    std::string path;
};

class ScopedEnv
{
public:
    ScopedEnv (const char* name, const std::string& value) : variable (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (previous)
            ::setenv (variable.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (variable.c_str());
    }

private:
    std::string variable;
    std::optional<std::string> previous;
};
