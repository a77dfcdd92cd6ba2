/*
 * Checks, in one forward pass over the bytes, that a catalog is a single well-formed XML document
 * before the framework's parser reads it, and separately that its bytes are strict UTF-8. XmlShape
 * holds the text, a read position and the first problem found. check() walks the prolog, then the
 * root element with everything inside it, then what follows the root; each step advances pos and
 * returns false through fail(). Open elements are kept on a vector instead of the call stack, so
 * deep nesting costs no recursion and is capped by maxDepth. isWellFormedCatalogXml runs one
 * XmlShape and copies out its problem; the header asks for input already accepted by isStrictUtf8.
 */
#include "app/catalog/CatalogXmlCheck.h"

#include <cstring>
#include <vector>

namespace
{
// Syntax characters are ASCII, so the UTF-8 bytes are walked one at a time; bytes of other
// characters only ever appear in names, text, values and comments.
class XmlShape
{
public:
    XmlShape (const char* t, size_t n, int depthLimit) : text (t), size (n), maxDepth (depthLimit) {}

    bool check()
    {
        if (std::memchr (text, 0, size) != nullptr)
            return fail ("NUL character");

        // Accepts an optional XML declaration, then whitespace, comments, processing instructions
        // and at most one document type.
        if (! prolog())
            return false;
        // When element() failed it has already set a problem, which is kept; the fallback message
        // covers only text after the prolog that does not begin with '<'.
        if (! startsWith ("<") || ! element())
            return problem.isEmpty() ? fail ("no root element") : false;
        // After the root only whitespace, comments and processing instructions may follow, with no
        // document type; the || calls fail only when they stop short of the end.
        return misc (false) && (pos == size || fail ("content after the root element"));
    }

    juce::String problem;

private:
    bool fail (const char* what)
    {
        if (problem.isEmpty())
        {
            int line = 1;
            for (size_t i = 0; i < pos && i < size; ++i)
                line += (text[i] == '\n') ? 1 : 0;
            problem = juce::String (what) + " at line " + juce::String (line);
        }
        return false;
    }

    // The remaining length is compared first, so memcmp never reads past the end of text.
    bool startsWith (const char* token) const
    {
        const auto length = std::strlen (token);
        return size - pos >= length && std::memcmp (text + pos, token, length) == 0;
    }

    // Moves past the next occurrence of token; false when there is none.
    bool skipPast (const char* token)
    {
        // On failure pos is left at size, so an unterminated comment or section is reported at the
        // document's last line.
        const auto length = std::strlen (token);
        for (; pos + length <= size; ++pos)
            if (std::memcmp (text + pos, token, length) == 0)
            {
                pos += length;
                return true;
            }
        pos = size;
        return false;
    }

    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static bool isNameChar (char c)
    {
        // Bytes of non-ASCII characters count too: XML names may hold letters of any script.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
               || c == '.' || c == '-' || static_cast<unsigned char> (c) >= 0x80;
    }

    // Returns whether anything was skipped; element() uses that to demand whitespace before each
    // attribute.
    bool skipSpace()
    {
        const auto start = pos;
        while (pos < size && isSpace (text[pos]))
            ++pos;
        return pos > start;
    }

    // When out is given it receives the name's bytes, which element() uses to match end tags
    // against start tags.
    bool name (std::string* out = nullptr)
    {
        const auto start = pos;
        while (pos < size && isNameChar (text[pos]))
            ++pos;
        if (pos == start)
            return fail ("name expected");
        if (out != nullptr)
            out->assign (text + start, pos - start);
        return true;
    }

    // Whitespace, comments and processing instructions, before or after the root.
    bool misc (bool allowDocumentType)
    {
        // Loops until the text matches none of the three forms. After one document type
        // allowDocumentType is cleared, so a second one ends the loop and is then refused by
        // check(), where '!' is not a name.
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return fail ("unterminated comment");
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return fail ("unterminated processing instruction");
            }
            else if (allowDocumentType && startsWith ("<!DOCTYPE"))
            {
                const auto start = pos;
                if (! skipPast (">"))
                    return fail ("unterminated document type");
                // A '[' between "<!DOCTYPE" and the first '>' marks an internal subset, which
                // could declare entities; a bare type such as <!DOCTYPE catalog> passes.
                if (std::memchr (text + start, '[', pos - start) != nullptr)
                    return fail ("document type with declarations");
                allowDocumentType = false;
            }
            else
                return true;
        }
    }

    bool prolog()
    {
        // The declaration is only recognised at the very start, before any whitespace, and its
        // contents are skipped unchecked up to "?>".
        if (startsWith ("<?xml") && ! skipPast ("?>"))
            return fail ("unterminated XML declaration");
        return misc (true);
    }

    // After '&': a character reference or one of XML's five entities.
    bool reference()
    {
        // Looks at most 13 characters ahead for the ';', so a stray '&' in long text fails at once
        // instead of scanning on.
        ++pos;
        const auto start = pos;
        while (pos < size && pos - start <= 12 && text[pos] != ';')
            ++pos;
        if (pos >= size || text[pos] != ';')
            return fail ("unterminated reference");

        const juce::String entity (text + start, pos - start);
        ++pos;
        // "&amp;" and "&#38;" are accepted; a name such as "&nbsp;" fails as an unknown entity.
        if (entity == "amp" || entity == "lt" || entity == "gt" || entity == "quot" || entity == "apos")
            return true;
        if (entity.startsWith ("#x") && entity.length() > 2 && entity.substring (2).containsOnly ("0123456789abcdefABCDEF"))
            return true;
        if (entity.startsWith ("#") && entity.length() > 1 && entity.substring (1).containsOnly ("0123456789"))
            return true;
        return fail ("unknown entity");
    }

    // pos is at the opening quote; the value ends only at the same kind of quote, so an apostrophe
    // inside double quotes is plain text.
    bool attributeValue()
    {
        const char quote = text[pos++];
        while (pos < size && text[pos] != quote)
        {
            if (text[pos] == '<')
                return fail ("'<' in an attribute value");
            if (text[pos] == '&')
            {
                if (! reference())
                    return false;
            }
            else
                ++pos;
        }
        if (pos >= size)
            return fail ("unterminated attribute value");
        ++pos;
        return true;
    }

    // At '<' of a start tag; iterative, with the open element names on a stack of our own.
    bool element()
    {
        // Names of the elements still open, innermost at the back; it becomes empty once the
        // root's end tag is read.
        std::vector<std::string> open;
        for (;;)
        {
            // A start tag.
            ++pos;
            std::string tag;
            if (! name (&tag))
                return false;
            bool empty = false;
            for (;;)
            {
                // Whitespace is required before each attribute, so <a b="1"c="2"> fails as a
                // malformed start tag.
                const bool spaced = skipSpace();
                if (startsWith ("/>"))
                {
                    pos += 2;
                    empty = true;
                    break;
                }
                if (startsWith (">"))
                {
                    ++pos;
                    break;
                }
                if (! spaced || ! name())
                    return fail ("malformed start tag");
                skipSpace();
                if (! startsWith ("="))
                    return fail ("'=' expected after an attribute name");
                ++pos;
                skipSpace();
                if (! startsWith ("\"") && ! startsWith ("'"))
                    return fail ("quoted attribute value expected");
                if (! attributeValue())
                    return false;
            }

            if (! empty)
            {
                // Self-closing elements never enter the stack and do not count toward the depth:
                // with maxDepth 64, 64 nested open elements pass, a 65th fails, while an <x/>
                // inside the 64th passes.
                open.push_back (tag);
                if (static_cast<int> (open.size()) > maxDepth)
                    return fail ("elements nested too deeply");
            }

            // Content up to the next start tag, or the end of the root.
            for (;;)
            {
                // Checked first, so after the root's end tag, or a self-closing root, pos sits
                // just past it and check() reads the rest.
                if (open.empty())
                    return true;
                if (pos >= size)
                    return fail ("unexpected end of document");

                // Text passes byte by byte; only '&' and '<' need a closer look.
                if (text[pos] == '&')
                {
                    if (! reference())
                        return false;
                }
                else if (text[pos] != '<')
                    ++pos;
                else if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->"))
                        return fail ("unterminated comment");
                }
                else if (startsWith ("<?"))
                    // Legal XML, but the framework's parser loops forever on one followed by text.
                    return fail ("processing instruction inside an element");
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("]]>"))
                        return fail ("unterminated CDATA section");
                }
                else if (startsWith ("</"))
                {
                    // Whitespace may come before the '>' of an end tag but not between "</" and
                    // the name.
                    pos += 2;
                    std::string closing;
                    if (! name (&closing))
                        return false;
                    skipSpace();
                    if (closing != open.back() || ! startsWith (">"))
                        return fail ("mismatched end tag");
                    ++pos;
                    open.pop_back();
                }
                else
                    break; // a child element
            }
        }
    }

    const char* text;
    size_t size;
    int maxDepth;
    size_t pos = 0;
};
} // namespace

// Each lead byte fixes the sequence length and the range of its second byte: E0 80 80, an
// over-long form, fails because E0 needs A0 to BF next; ED A0 80, a surrogate, fails because ED
// allows at most 9F; F4 90 would exceed U+10FFFF. C0, C1, F5 to FF and lone continuation bytes
// reach the final else.
bool isStrictUtf8 (const char* text, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < size;)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The allowed range of the second byte excludes over-long forms, surrogates and values
        // beyond U+10FFFF; later bytes are plain continuation bytes.
        size_t length = 0;
        unsigned low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            low = (lead == 0xE0) ? 0xA0 : 0x80;
            high = (lead == 0xED) ? 0x9F : 0xBF;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            low = (lead == 0xF0) ? 0x90 : 0x80;
            high = (lead == 0xF4) ? 0x8F : 0xBF;
        }
        else
            return false;

        // The length check comes before any continuation byte is read, so a trailing C3 with
        // nothing after it fails without reading past size.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// problem is overwritten on each call and left empty when the document passes.
bool isWellFormedCatalogXml (const char* text, size_t size, juce::String& problem, int maxDepth)
{
    XmlShape shape (text, size, maxDepth);
    const bool wellFormed = shape.check();
    problem = shape.problem;
    return wellFormed;
}
