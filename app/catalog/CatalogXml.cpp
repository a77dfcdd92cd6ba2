#include "app/catalog/CatalogXml.h"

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
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};

class CatalogXmlReader
{
public:
    CatalogXmlReader (CatalogXmlDocument& out, int depthLimit)
        // The bytes are UTF-8 whatever the document declares.
        : parser (XML_ParserCreate ("UTF-8")), document (out), maxDepth (depthLimit)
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
            problemOut = "the document is too large";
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

        const auto status = XML_Parse (p, bytes, static_cast<int> (size), XML_TRUE);
        if (status != XML_STATUS_OK && problem.isEmpty())
            problem = juce::String (XML_ErrorString (XML_GetErrorCode (p))) + lineText();
        problemOut = problem;
        return problem.isEmpty();
    }

private:
    static CatalogXmlReader& self (void* userData) { return *static_cast<CatalogXmlReader*> (userData); }

    juce::String lineText() const { return " at line " + juce::String (XML_GetCurrentLineNumber (parser.get())); }

    // Handlers may still be called after a stop; the first problem is the one kept.
    void fail (const char* what)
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
        if (reader.depth > 2)
            return;

        CatalogXmlElement element;
        element.tag = juce::String::fromUTF8 (name);
        for (auto** a = attributes; a[0] != nullptr; a += 2)
            element.attributes.emplace_back (juce::String::fromUTF8 (a[0]), juce::String::fromUTF8 (a[1]));

        if (reader.depth == 1)
            reader.document.root = std::move (element);
        else
            reader.document.children.push_back (std::move (element));
    }

    static void XMLCALL onEnd (void* userData, const XML_Char*) { --self (userData).depth; }

    // Declarations could add entities or default attribute values; a catalog needs neither.
    static void XMLCALL onDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*,
                                        int hasInternalSubset)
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
    CatalogXmlDocument& document;
    int maxDepth;
    int depth = 0;
    juce::String problem;
};
} // namespace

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
    CatalogXmlReader reader (document, maxDepth);
    return reader.read (bytes, size, problem);
}
