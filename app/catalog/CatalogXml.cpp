#include "app/catalog/CatalogXml.h"

#include <cstring>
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

    bool read (juce::InputStream& input, juce::String& problemOut)
    {
        if (parser == nullptr)
        {
            problemOut = "out of memory";
            return false;
        }

        auto* p = parser.get();
        XML_SetUserData (p, this);
        XML_SetElementHandler (p, onStart, onEnd);
        XML_SetStartDoctypeDeclHandler (p, onDocumentType);
        XML_SetSkippedEntityHandler (p, onSkippedEntity);
        XML_SetParamEntityParsing (p, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification (p, maximumAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold (p, amplificationThreshold);

        // Read in pieces straight into the parser's buffer: a large file is never held whole.
        for (bool last = false; ! last && problem.isEmpty();)
        {
            auto* buffer = XML_GetBuffer (p, chunkBytes);
            if (buffer == nullptr)
            {
                problemOut = "out of memory";
                return false;
            }
            const int got = juce::jmax (0, input.read (buffer, chunkBytes));
            last = got == 0;
            if (XML_ParseBuffer (p, got, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK && problem.isEmpty())
                problem = juce::String (XML_ErrorString (XML_GetErrorCode (p))) + lineText();
        }
        problemOut = problem;
        return problem.isEmpty();
    }

private:
    static constexpr int chunkBytes = 1 << 16;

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

    // Declarations could add entities or default attribute values; a catalog needs neither.
    static void XMLCALL onDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
    {
        if (hasInternalSubset != 0)
            self (userData).fail ("document type with declarations");
    }

    // A reference to an entity that only an external document type could declare.
    static void XMLCALL onSkippedEntity (void* userData, const XML_Char*, int)
    {
        self (userData).fail ("unknown entity");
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

bool readCatalogXml (juce::InputStream& input, CatalogXmlHandler& handler, juce::String& problem, int maxDepth)
{
    CatalogXmlReader reader (handler, maxDepth);
    return reader.read (input, problem);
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
    juce::MemoryInputStream input (bytes, size, false);
    DocumentCopy copy (document);
    return readCatalogXml (input, copy, problem, maxDepth);
}
