#pragma once

// A strict look at a catalog's XML before the framework's parser sees it. That parser recurses once
// per nesting level and accepts broken documents, so a downloaded file could exhaust the stack or
// be half read; here such a file is refused as a whole.

#include <cstddef>

#include <juce_core/juce_core.h>

// True when the bytes are UTF-8 in its shortest forms, without surrogates or code points above
// U+10FFFF. The framework decodes an over-long form such as C0 BC as '<', so markup could hide from
// the check below in bytes that it reads as text.
bool isStrictUtf8 (const char* text, size_t size);

// text is strict UTF-8 of size bytes. True when it is one well-formed XML document nested no deeper
// than maxDepth elements, without a document type that declares anything (the catalog uses no
// entities beyond XML's own). Otherwise false, with the problem and its line.
bool isWellFormedCatalogXml (const char* text, size_t size, juce::String& problem, int maxDepth = 64);
