/*
 * Splits scenario text into lines of a keyword, positional words and key=value pairs, and provides
 * the number parsing the simulators use on them. parseScenario itself checks nothing. onlyKeys and
 * number32 let each simulator reject unknown keys and bad values with the line's number.
 */
#include "sim/scenario/ScenarioFile.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim
{
bool parseNumber (const std::string& text, uint32_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and, with a leading 0, octal, so "010" reads as 8; trailing
    // text, as in "12ms", is rejected.
    const unsigned long long v = std::strtoull (text.c_str(), &end, 0);
    if (end == nullptr || *end != 0 || v > 0xFFFFFFFFull)
        return false;
    out = (uint32_t) v;
    return true;
}

bool parsePackedDate (const std::string& text, uint32_t& out)
{
    int year = 0, month = 0, day = 0;
    char tail = 0;
    // Exactly three fields must match; a trailing character fills tail, and the count of 4 sends
    // the text on to parseNumber.
    if (std::sscanf (text.c_str(), "%d-%d-%d%c", &year, &month, &day, &tail) == 3)
    {
        // The year must fit the seven bits of y (0-127); the day is not checked against the month.
        if (year < 2000 || year > 2127 || month < 1 || month > 12 || day < 1 || day > 31)
            return false;
        const uint32_t y = (uint32_t) (year - 2000);
        // Day takes bits 0-4, the top three bits of y bits 5-7, month bits 8-11 and the low four
        // bits of y bits 12-15; y = 25 puts 1 in bits 5-7 and 9 in bits 12-15.
        out = (uint32_t) day | (y >> 4 & 7) << 5 | (uint32_t) month << 8 | (y & 0xF) << 12;
        return true;
    }
    return parseNumber (text, out);
}

bool ScenarioLine::number32 (const std::string& key, uint32_t& out, std::string& error) const
{
    const auto it = values.find (key);
    // An absent key is not an error and leaves out untouched, so callers preset their defaults.
    if (it == values.end() || parseNumber (it->second, out))
        return true;
    error = where() + ": " + key + "=" + it->second + " is not a number";
    return false;
}

bool ScenarioLine::onlyKeys (std::initializer_list<const char*> known, std::string& error) const
{
    for (const auto& value : values)
    {
        bool found = false;
        // A known key ending in '.' matches by prefix, which rfind at position 0 tests.
        for (const std::string key : known)
            found = found || value.first == key || (key.back() == '.' && value.first.rfind (key, 0) == 0);
        if (! found)
        {
            error = where() + ": " + keyword + " has no key " + value.first;
            return false;
        }
    }
    return true;
}

std::vector<ScenarioLine> parseScenario (const std::string& text)
{
    std::vector<ScenarioLine> lines;
    std::istringstream in (text);
    std::string raw;
    int number = 0;
    while (std::getline (in, raw))
    {
        ++number;
        // Text after '#' is dropped before splitting, so a '#' inside a value also ends it.
        const auto hash = raw.find ('#');
        if (hash != std::string::npos)
            raw.resize (hash);
        std::istringstream words (raw);
        std::string word;
        ScenarioLine line;
        line.number = number;
        while (words >> word)
        {
            const auto eq = word.find ('=');
            // The first word is always the keyword, even if it holds '='; a repeated key keeps its
            // last value.
            if (line.keyword.empty())
                line.keyword = word;
            else if (eq == std::string::npos)
                line.words.push_back (word);
            else
                line.values[word.substr (0, eq)] = word.substr (eq + 1);
        }
        // Blank and comment-only lines are dropped but still counted, so number stays the line's
        // place in the file.
        if (! line.keyword.empty())
            lines.push_back (line);
    }
    return lines;
}
} // namespace sim
