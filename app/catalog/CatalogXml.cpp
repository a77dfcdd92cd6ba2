#include "app/catalog/CatalogXml.h"

#include <cstring>
#include <limits>
#include <memory>

// Debian's library is built with document type support, which its amplification limits belong to.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

namespace
{
// Far above what a catalog can need, which has no entities: a document that grows this much while
// it is read is an attack.
constexpr float maximumAmplification = 10.0f;
constexpr unsigned long long amplificationThreshold = 1 << 20;

struct ParserDeleter
{
    void operator() (XML_Parser parser) const
    {
        XML_ParserFree (parser);
    }
};

class CatalogXmlReader
{
public:
    CatalogXmlReader (CatalogXmlHandler& out, int depthLimit)
        // The bytes are UTF-8 whatever the document declares.
        :
        parser (XML_ParserCreate ("UTF-8")),
        handler (out), maxDepth (depthLimit)
    {
    }

    bool read (const char* bytes, size_t size, juce::String& problemOut)
    {
        if (parser == nullptr)
        {
            problemOut = "out of memory";
            return false;
        }
        if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        {
            problemOut = "too large to parse";
            return false;
        }
        if (beginsAsUtf16 (bytes, size))
        {
            problemOut = "UTF-16, not UTF-8";
            return false;
        }

        auto* p = parser.get();
        XML_SetUserData (p, this);
        XML_SetElementHandler (p, onStart, onEnd);
        XML_SetStartDoctypeDeclHandler (p, onDocumentType);
        XML_SetParamEntityParsing (p, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification (p, maximumAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold (p, amplificationThreshold);

        // One call for the whole document: expat scans a token that spans two calls again from its
        // start at each call, which makes a long token cost quadratic time when fed in pieces.
        if (XML_Parse (p, bytes, static_cast<int> (size), XML_TRUE) != XML_STATUS_OK && problem.isEmpty())
            problem = juce::String (XML_ErrorString (XML_GetErrorCode (p))) + lineText();
        problemOut = problem;
        return problem.isEmpty();
    }

private:
    // Expat takes a byte order mark, or a zero byte beside the first character, for UTF-16 whatever
    // encoding it is told. Neither can begin a document in UTF-8.
    static bool beginsAsUtf16 (const char* bytes, size_t size)
    {
        if (size < 2)
            return false;
        const auto first = static_cast<unsigned char> (bytes[0]), second = static_cast<unsigned char> (bytes[1]);
        return first == 0 || second == 0 || (first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE);
    }

    static CatalogXmlReader& self (void* userData)
    {
        return *static_cast<CatalogXmlReader*> (userData);
    }

    juce::String lineText() const
    {
        return " at line " + juce::String (XML_GetCurrentLineNumber (parser.get()));
    }

    // Handlers may still be called after a stop; the first problem is the one kept.
    void fail (const juce::String& what)
    {
        if (problem.isEmpty())
            problem = what + lineText();
        XML_StopParser (parser.get(), XML_FALSE);
    }

    static void XMLCALL onStart (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& reader = self (userData);
        if (reader.problem.isNotEmpty())
            return;
        if (++reader.depth > reader.maxDepth)
            return reader.fail ("elements nested too deeply");

        juce::String refused;
        if (! reader.handler.element (reader.depth, name, attributes, refused))
            reader.fail (refused);
    }

    static void XMLCALL onEnd (void* userData, const XML_Char*)
    {
        --self (userData).depth;
    }

    // A document type could add entities or default attribute values, and one that names an outside
    // file makes expat drop the references it cannot resolve without a word. A catalog needs none.
    static void XMLCALL onDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self (userData).fail ("document type declaration");
    }

    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser;
    CatalogXmlHandler& handler;
    int maxDepth;
    int depth = 0;
    juce::String problem;
};

// Keeps copies of the root and its children.
class DocumentCopy final : public CatalogXmlHandler
{
public:
    explicit DocumentCopy (CatalogXmlDocument& out) : document (out) {}

    bool element (int depth, const char* tag, const char* const* attributes, juce::String&) override
    {
        if (depth > 2)
            return true;

        CatalogXmlElement copy;
        copy.tag = juce::String::fromUTF8 (tag);
        for (auto* a = attributes; a[0] != nullptr; a += 2)
            copy.attributes.emplace_back (juce::String::fromUTF8 (a[0]), juce::String::fromUTF8 (a[1]));

        if (depth == 1)
            document.root = std::move (copy);
        else
            document.children.push_back (std::move (copy));
        return true;
    }

private:
    CatalogXmlDocument& document;
};
} // namespace

const char* findCatalogAttribute (const char* const* attributes, const char* name)
{
    for (auto* a = attributes; a[0] != nullptr; a += 2)
        if (std::strcmp (a[0], name) == 0)
            return a[1];
    return nullptr;
}

bool readCatalogXml (const char* bytes, size_t size, CatalogXmlHandler& handler, juce::String& problem, int maxDepth)
{
    CatalogXmlReader reader (handler, maxDepth);
    return reader.read (bytes, size, problem);
}

juce::String CatalogXmlElement::attribute (const char* name) const
{
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return {};
}

bool readCatalogXml (const char* bytes, size_t size, CatalogXmlDocument& document, juce::String& problem, int maxDepth)
{
    document = {};
    DocumentCopy copy (document);
    return readCatalogXml (bytes, size, copy, problem, maxDepth);
}
