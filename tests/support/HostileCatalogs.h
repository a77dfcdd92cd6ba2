#pragma once

// Catalog files a hostile or broken server could leave in the data folder: each would give image
// 7.9 of DeviceID 40 and the version to a reader that took it, and each is past the 1024 bytes that
// tell a stored catalog from an error page. Large ones are written in pieces and never held whole.

#include <functional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "app/catalog/CatalogReader.h"
#include "app/download/DownloadSettings.h"
#include "support/CatalogText.h"

namespace hostile
{
constexpr juce::int64 MB = 1000 * 1000;

inline juce::int64 maxBytes()
{
    return downloadSettings().catalogMaxBytes;
}

// The image every file below names, and the document around it up to where its children go.
inline std::string catalogHead()
{
    return "<TyvoFirmware Version=\"1.0.7\">" + catalogElement (40, 7, 9).toStdString();
}

// The image's element left open, for an attribute or children of its own.
inline std::string openImageHead()
{
    const auto head = catalogHead();
    return head.substr (0, head.rfind ("/>"));
}

// head, then 'a' up to a file of total bytes, then tail.
inline bool writeLong (const juce::File& file, const std::string& head, juce::int64 total, const std::string& tail)
{
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;
        const std::string piece (1 << 20, 'a');
        out.write (head.data(), head.size());
        for (auto left = total - juce::int64 (head.size() + tail.size()); left > 0; left -= juce::int64 (piece.size()))
            out.write (piece.data(), (size_t) juce::jmin (left, juce::int64 (piece.size())));
        out.write (tail.data(), tail.size());
    }
    return file.getSize() == total;
}

// The image with a Note attribute that fills the file to total bytes.
inline bool longAttribute (const juce::File& file, juce::int64 total)
{
    return writeLong (file, openImageHead() + " Note=\"", total, "\"/></TyvoFirmware>");
}

// The catalog with a comment that fills the file to total bytes.
inline bool longComment (const juce::File& file, juce::int64 total)
{
    return writeLong (file, catalogHead() + "<!-- ", total, " --></TyvoFirmware>");
}

// The catalog with these children after the image; a comment takes it past 1024 bytes.
inline std::string catalogWith (const std::string& children)
{
    return catalogHead() + children + "<!--" + std::string (1024, ' ') + "--></TyvoFirmware>";
}

inline std::string repeated (const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The catalog in UTF-16, with or without a byte order mark, as another writer may save it.
inline std::string utf16 (bool bigEndian, bool byteOrderMark)
{
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + catalogWith ({});
    std::string out = byteOrderMark ? (bigEndian ? "\xfe\xff" : "\xff\xfe") : "";
    for (const char c : text)
        out += bigEndian ? std::string (1, '\0') + c : std::string (1, c) + '\0';
    return out;
}

inline bool writeBytes (const juce::File& file, const std::string& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

// An image whose file name refers to an entity no one declares: a reader that dropped the
// reference would take "X16E1507A.bin".
inline const std::string entityImage = "<Firmware DeviceID=\"40\" FWRevHI=\"7\" FWRevLO=\"8\" Filename=\"X16E&evil;1507A.bin\" "
                                       "URL=\"X16E1507A.zip\"/>";

struct Catalog
{
    const char* name;
    std::function<bool (const juce::File&)> write;
    std::string problem; // in the reader's refusal
};

inline std::vector<Catalog> catalogs()
{
    const auto tooMany = "more than " + std::to_string (maxCatalogElements) + " elements";
    return {
        { "20 MB in one attribute", [] (const juce::File& f) { return longAttribute (f, 20 * MB); }, "larger than" },
        { "50 MB in one attribute", [] (const juce::File& f) { return longAttribute (f, 50 * MB); }, "larger than" },
        { "20 MB in one comment", [] (const juce::File& f) { return longComment (f, 20 * MB); }, "larger than" },
        { "50 MB in one comment", [] (const juce::File& f) { return longComment (f, 50 * MB); }, "larger than" },
        { "document type naming an outside file",
          [] (const juce::File& f)
          { return writeBytes (f, "<!DOCTYPE TyvoFirmware SYSTEM \"http://127.0.0.1:1/catalog.dtd\">" + catalogWith ({})); },
          "document type declaration" },
        { "undeclared entity under an outside document type",
          [] (const juce::File& f) { return writeBytes (f, "<!DOCTYPE TyvoFirmware SYSTEM \"catalog.dtd\">" + catalogWith (entityImage)); },
          "document type declaration" },
        { "undeclared entity", [] (const juce::File& f) { return writeBytes (f, catalogWith (entityImage)); }, "undefined entity" },
        { "UTF-16, little-endian with its mark", [] (const juce::File& f) { return writeBytes (f, utf16 (false, true)); }, "UTF-16" },
        { "UTF-16, big-endian with its mark", [] (const juce::File& f) { return writeBytes (f, utf16 (true, true)); }, "UTF-16" },
        { "UTF-16, little-endian without a mark", [] (const juce::File& f) { return writeBytes (f, utf16 (false, false)); }, "UTF-16" },
        { "UTF-16, big-endian without a mark", [] (const juce::File& f) { return writeBytes (f, utf16 (true, false)); }, "UTF-16" },
        // The image and maxCatalogElements notes.
        { "10,001 children of the root",
          [] (const juce::File& f) { return writeBytes (f, catalogWith (repeated ("<Note/>", maxCatalogElements))); }, tooMany },
        { "one image with 10,001 children",
          [] (const juce::File& f)
          { return writeBytes (f, openImageHead() + ">" + repeated ("<Note/>", maxCatalogElements + 1) + "</Firmware></TyvoFirmware>"); },
          tooMany },
    };
}
} // namespace hostile
