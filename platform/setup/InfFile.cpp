/*
 * Parses INF text line by line into sections of keyed or unkeyed field lists, then replaces %name%
 * references from the Strings section. parseInf splits on "\n" and drops a trailing "\r".
 * parseLine sends a line whose first non-blank character is "[" to parseSectionLine and every
 * other line to parseEntryLine. The first error stops the parse and is reported with its 1-based
 * line number. Substitution is a second pass over every section except Strings, so a reference may
 * name a string defined further down.
 */
#include "platform/setup/InfFile.h"

#include <cctype>

#include "platform/setup/LastError.h"

namespace
{
// A longer name is refused with ERROR_SECTION_NAME_TOO_LONG.
constexpr size_t kMaxSectionName = 255;

bool isBlank (char c)
{
    return c == ' ' || c == '\t';
}

// Result of one line: a section name, an entry, nothing (blank or comment only), or a nonzero
// error code.
struct LineParse
{
    enum class Kind
    {
        blank,
        section,
        entry
    } kind = Kind::blank;
    std::string sectionName;
    InfLine entry;
    DWORD error = 0;
};

LineParse parseSectionLine (const std::string& text, size_t open)
{
    LineParse result;
    // The first "]" closes the name, so a section name cannot contain "]".
    const auto close = text.find (']', open + 1);
    if (close == std::string::npos)
    {
        result.error = ERROR_BAD_SECTION_NAME_LINE;
        return result;
    }
    auto name = text.substr (open + 1, close - open - 1);
    while (! name.empty() && isBlank (name.back()))
        name.pop_back();
    while (! name.empty() && isBlank (name.front()))
        name.erase (name.begin());

    size_t after = close + 1;
    while (after < text.size() && isBlank (text[after]))
        ++after;
    // After "]" only blanks or a ";" comment may follow: "[ Files ] ; x" gives "Files", while
    // "[Files] x" is refused.
    if (name.empty() || (after < text.size() && text[after] != ';'))
        result.error = ERROR_BAD_SECTION_NAME_LINE;
    else if (name.size() > kMaxSectionName)
        result.error = ERROR_SECTION_NAME_TOO_LONG;
    else
    {
        result.kind = LineParse::Kind::section;
        result.sectionName = name;
    }
    return result;
}

LineParse parseEntryLine (const std::string& text, size_t start)
{
    LineParse result;
    std::vector<std::string> fields;
    std::optional<std::string> key;
    std::string current;
    // For "a b  ," current is "a b  " with keep 3, so the field becomes "a b"; quoted text moves
    // keep forward, so blanks inside quotes survive.
    size_t keep = 0; // length of current without the unquoted blanks at its end
    bool inQuote = false;
    bool anything = false;
    char lastUnquoted = 0; // the last unquoted character that is not a blank

    auto finishField = [&]
    {
        current.resize (keep);
        std::string field = current;
        current.clear();
        keep = 0;
        return field;
    };

    for (size_t i = start; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inQuote)
        {
            // A doubled quote inside quotes is one literal quote, so "a""b" gives a"b; quoted and
            // unquoted text join in one field, so ab"cd" gives abcd.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
            {
                current += '"';
                ++i;
            }
            else if (c == '"')
                inQuote = false;
            else
                current += c;
            keep = current.size();
            lastUnquoted = 0;
            continue;
        }
        // An unquoted ";" ends the line; inside quotes it is plain text.
        if (c == ';')
            break;
        // parseLine has already skipped leading blanks, so a line holding only a comment leaves
        // anything false and parses as blank.
        anything = true;
        if (c == '"')
        {
            inQuote = true;
            keep = current.size();
            lastUnquoted = 0;
        }
        else if (c == ',')
        {
            fields.push_back (finishField());
            lastUnquoted = c;
        }
        else if (c == '=' && ! key && fields.empty())
        {
            key = finishField();
            lastUnquoted = c;
        }
        else if (isBlank (c))
        {
            // Leading blanks of a field are dropped; inner ones are kept, and trailing ones are
            // cut through keep.
            if (! current.empty())
                current += c;
        }
        else
        {
            current += c;
            keep = current.size();
            lastUnquoted = c;
        }
    }

    // Quotes reset lastUnquoted, so only a "\" that is the last unquoted non-blank character
    // refuses the line.
    if (inQuote || lastUnquoted == '\\')
    {
        result.error = ERROR_GENERAL_SYNTAX;
        return result;
    }
    if (! anything)
        return result;

    // The last field is always added: "a," gives the fields "a" and "", and "k =" gives key k with
    // one empty field.
    fields.push_back (finishField());
    result.kind = LineParse::Kind::entry;
    result.entry.key = key;
    result.entry.fields = fields;
    return result;
}

LineParse parseLine (const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && isBlank (text[start]))
        ++start;
    if (start < text.size() && text[start] == '[')
        return parseSectionLine (text, start);
    return parseEntryLine (text, start);
}

// Replaces %name% from strings; false for a stray "%" or an unknown name.
bool substitute (std::string& text, const std::map<std::string, std::string>& strings)
{
    if (text.find ('%') == std::string::npos)
        return true;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        const auto close = text.find ('%', i + 1);
        if (close == std::string::npos)
            return false;
        const auto name = text.substr (i + 1, close - i - 1);
        // "%%" has an empty name and yields one "%", so "50%%" becomes "50%".
        if (name.empty())
            out += '%';
        else
        {
            // Looked up in upper case, matching how parseInf stores the Strings keys.
            auto found = strings.find (infUpper (name));
            if (found == strings.end())
                return false;
            out += found->second;
        }
        // Inserted text is not scanned again, so a value that contains "%" is copied as it stands.
        i = close;
    }
    text = out;
    return true;
}
} // namespace

std::string infUpper (std::string text)
{
    for (auto& c : text)
        c = (char) std::toupper ((unsigned char) c);
    return text;
}

const InfSection* InfFile::section (const std::string& name) const
{
    auto found = sections.find (infUpper (name));
    return found != sections.end() ? &found->second : nullptr;
}

const InfLine* InfFile::line (const std::string& sectionName, const std::string& key) const
{
    if (const auto* s = section (sectionName))
        for (const auto& l : s->lines)
            if (l.key && infUpper (*l.key) == infUpper (key))
                return &l;
    return nullptr;
}

InfParseResult parseInf (const std::string& text)
{
    InfParseResult result;
    InfFile inf;
    InfSection* current = nullptr;

    size_t lineStart = 0;
    UINT lineNumber = 0;
    while (lineStart < text.size())
    {
        auto lineEnd = text.find ('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        auto lineText = text.substr (lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        if (! lineText.empty() && lineText.back() == '\r')
            lineText.pop_back();

        // A NUL anywhere in the line fails it with ERROR_GENERAL_SYNTAX before any parsing.
        auto parsed = lineText.find ('\0') != std::string::npos ? LineParse{ LineParse::Kind::blank, {}, {}, ERROR_GENERAL_SYNTAX }
                                                                : parseLine (lineText);
        if (parsed.error == 0 && parsed.kind == LineParse::Kind::entry && current == nullptr)
            parsed.error = ERROR_EXPECTED_SECTION_NAME;
        if (parsed.error != 0)
        {
            result.error = parsed.error;
            result.errorLine = lineNumber;
            return result;
        }

        if (parsed.kind == LineParse::Kind::section)
        {
            // operator[] reuses a section already seen under any case, so repeated sections append
            // their lines; the stored name is that of the last header.
            current = &inf.sections[infUpper (parsed.sectionName)];
            current->name = parsed.sectionName;
        }
        else if (parsed.kind == LineParse::Kind::entry)
        {
            parsed.entry.lineNumber = lineNumber;
            current->lines.push_back (parsed.entry);
        }
    }

    std::map<std::string, std::string> strings;
    // Only keyed lines define strings, each by its first field; a later duplicate key wins, and
    // values in Strings are not substituted themselves.
    if (const auto* stringsSection = inf.section ("Strings"))
        for (const auto& l : stringsSection->lines)
            if (l.key)
                strings[infUpper (*l.key)] = l.fields.front();

    for (auto& [upperName, s] : inf.sections)
    {
        // Skipping Strings leaves any "%" in its values untouched.
        if (upperName == "STRINGS")
            continue;
        for (auto& l : s.lines)
        {
            bool ok = ! l.key || substitute (*l.key, strings);
            for (auto& field : l.fields)
                ok = ok && substitute (field, strings);
            if (! ok)
            {
                result.error = ERROR_GENERAL_SYNTAX;
                result.errorLine = l.lineNumber;
                return result;
            }
        }
    }

    result.inf = std::move (inf);
    return result;
}
