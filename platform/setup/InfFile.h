#pragma once

// The INF text the setup layer reads: sections, lines of "key = field, field" or plain fields,
// ";" comments, quoted fields ("" for a quote inside), and %name% replaced from [Strings] ("%%" is a
// percent sign). Anything else is refused with the setup API's code and the line it is on: text
// before the first section, a bad or over-long section name, an open quote, a line continued with
// "\", a NUL byte, a stray "%" or an unknown %name%. Sections of the same name are joined.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

struct InfLine
{
    std::optional<std::string> key;
    std::vector<std::string> fields;
    UINT lineNumber = 0;
};

struct InfSection
{
    std::string name;
    std::vector<InfLine> lines;
};

struct InfFile
{
    std::map<std::string, InfSection> sections; // by upper-case name

    const InfSection* section (const std::string& name) const;
    // The first line of a section whose key matches, without regard to case.
    const InfLine* line (const std::string& sectionName, const std::string& key) const;
};

struct InfParseResult
{
    std::optional<InfFile> inf;
    DWORD error = 0; // a setup API code when inf is empty
    UINT errorLine = 0;
};

InfParseResult parseInf (const std::string& text);

// Upper case of ASCII letters; names in an INF compare without regard to case.
std::string infUpper (std::string text);
