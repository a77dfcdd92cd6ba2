#pragma once

// Reads a catalog's XML with expat: the root element and the elements below it with their
// attributes, in document order, handed to a handler as expat gives them (no copies). Text,
// comments and processing instructions play no part in a catalog and are not passed on. A document
// that is not well-formed XML in UTF-8 is refused as a whole, and so is one with a document type
// declaration: the catalog needs no entities beyond XML's own, and none are fetched from outside.
// The document is parsed in one piece, so that its cost grows with its length alone; the caller
// bounds that length.

#include <cstddef>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

class CatalogXmlHandler
{
public:
    virtual ~CatalogXmlHandler() = default;

    // Each element at its depth (the root is 1), with its attributes as name and value pairs ended by
    // a null name, all UTF-8. False stops the reading with the problem given.
    virtual bool element (int depth, const char* tag, const char* const* attributes, juce::String& problem) = 0;
};

// The value of the attribute of that name among an element's attributes, or nullptr.
const char* findCatalogAttribute (const char* const* attributes, const char* name);

// True when the whole document was read, or false with the problem and its line. Elements nested
// deeper than maxDepth are refused.
bool readCatalogXml (const char* bytes, size_t size, CatalogXmlHandler& handler, juce::String& problem, int maxDepth = 64);

struct CatalogXmlElement
{
    juce::String tag;
    std::vector<std::pair<juce::String, juce::String>> attributes;

    // The attribute's value; empty when the element has none of that name.
    juce::String attribute (const char* name) const;
};

struct CatalogXmlDocument
{
    CatalogXmlElement root;
    std::vector<CatalogXmlElement> children; // the root's, without what lies deeper
};

// The root and its children as copies, for a look at a whole document.
bool readCatalogXml (const char* bytes, size_t size, CatalogXmlDocument& document, juce::String& problem, int maxDepth = 64);
