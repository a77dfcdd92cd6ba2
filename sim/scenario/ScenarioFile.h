#pragma once

// Scenario files for tyvo-devsim: one device or setting per line, a keyword, then positional words
// and key=value pairs; '#' starts a comment. Each simulator reads the keywords it knows.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace sim
{
struct ScenarioLine
{
    int number = 0;
    std::string keyword;
    std::vector<std::string> words;
    std::map<std::string, std::string> values;

    bool has (const std::string& key) const
    {
        return values.count (key) != 0;
    }
    // The value as a number (decimal or 0x hex); false with an error text when it is not one.
    bool number32 (const std::string& key, uint32_t& out, std::string& error) const;
    // False with an error naming the first key that is not among known: a misspelt knob must not
    // leave a scenario quietly without its fault. A known key ending in '.' stands for every key it
    // starts ("control." for "control.250").
    bool onlyKeys (std::initializer_list<const char*> known, std::string& error) const;
    std::string where() const
    {
        return "line " + std::to_string (number);
    }
};

std::vector<ScenarioLine> parseScenario (const std::string& text);

bool parseNumber (const std::string& text, uint32_t& out);
// "2025-09-11" as a PackedDate (or a number as it stands).
bool parsePackedDate (const std::string& text, uint32_t& out);
} // namespace sim
