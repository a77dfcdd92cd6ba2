#pragma once

// Reads a catalog's XML with expat: the root element and its child elements with their attributes,
// in document order. Text, comments, processing instructions and deeper elements play no part in a
// catalog and are not kept. A document that is not well-formed XML in UTF-8 is refused as a whole,
// and so is one that declares anything in a document type: the catalog needs no entities beyond
// XML's own, and none are fetched from outside.

#include <cstddef>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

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
    std::vector<CatalogXmlElement> children;
};

// True with the document read, or false with the problem and its line. Elements nested deeper than
// maxDepth are refused.
bool readCatalogXml (const char* bytes, size_t size, CatalogXmlDocument& document, juce::String& problem,
                     int maxDepth = 64);
