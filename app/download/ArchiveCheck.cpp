#include "app/download/ArchiveCheck.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include <sys/stat.h>

namespace
{
uint16_t little16 (const uint8_t* p)
{
    return (uint16_t) (p[0] | (p[1] << 8));
}
uint32_t little32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;

// Where the central directory starts and how many entries it holds, found exactly as the
// framework's reader finds them, so that both see the same entries.
juce::int64 findDirectory (juce::InputStream& input, int& numEntries)
{
    juce::BufferedInputStream in (input, 8192);
    in.setPosition (in.getTotalLength());
    auto pos = in.getPosition();
    const auto lowestPos = juce::jmax ((juce::int64) 0, pos - 1048576);
    uint8_t buffer[32] = {};

    while (pos > lowestPos)
    {
        in.setPosition (pos - 22);
        pos = in.getPosition();
        memcpy (buffer + 22, buffer, 4);
        if (in.read (buffer, 22) != 22)
            return 0;

        for (int i = 0; i < 22; ++i)
        {
            if (little32 (buffer + i) != kEndOfDirectory)
                continue;
            in.setPosition (pos + i);
            in.read (buffer, 22);
            numEntries = little16 (buffer + 10);
            auto offset = (juce::int64) little32 (buffer + 16);
            if (offset >= 4)
            {
                in.setPosition (offset);
                if ((uint32_t) in.readInt() != kDirectoryEntry)
                {
                    in.setPosition (offset - 4);
                    if ((uint32_t) in.readInt() == kDirectoryEntry)
                        offset -= 4;
                }
            }
            return offset;
        }
    }
    return 0;
}

// The entry names as stored, in the directory's order.
std::vector<juce::MemoryBlock> storedNames (juce::InputStream& in)
{
    std::vector<juce::MemoryBlock> names;
    int numEntries = 0;
    const auto start = findDirectory (in, numEntries);
    if (start < 0 || start >= in.getTotalLength())
        return names;

    const auto size = (size_t) (in.getTotalLength() - start);
    in.setPosition (start);
    juce::MemoryBlock directory;
    if (in.readIntoMemoryBlock (directory, (ssize_t) size) != size)
        return names;

    const auto* bytes = static_cast<const uint8_t*> (directory.getData());
    size_t pos = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        if (pos + 46 > size)
            break;
        const auto nameLength = little16 (bytes + pos + 28);
        if (pos + 46 + nameLength > size)
            break;
        names.emplace_back (bytes + pos + 46, nameLength);
        pos += 46u + nameLength + little16 (bytes + pos + 30) + little16 (bytes + pos + 32);
    }
    return names;
}

// Strict UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF) without control characters.
bool isPlainUtf8 (const juce::MemoryBlock& name)
{
    const auto* p = static_cast<const uint8_t*> (name.getData());
    const size_t n = name.getSize();
    for (size_t i = 0; i < n;)
    {
        const uint8_t c = p[i];
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t code = 0, lowest = 0;
        if ((c & 0xe0) == 0xc0)
            extra = 1, code = c & 0x1fu, lowest = 0x80;
        else if ((c & 0xf0) == 0xe0)
            extra = 2, code = c & 0x0fu, lowest = 0x800;
        else if ((c & 0xf8) == 0xf0)
            extra = 3, code = c & 0x07u, lowest = 0x10000;
        else
            return false;
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3fu);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// Printable ASCII as it is, every other byte as \xNN: a name fit for the log whatever it holds.
juce::String shownBytes (const juce::MemoryBlock& name)
{
    juce::String shown;
    for (size_t i = 0; i < name.getSize(); ++i)
    {
        const auto c = (uint8_t) name[i];
        shown += (c >= 0x20 && c < 0x7f) ? juce::String::charToString ((juce::juce_wchar) c)
                                         : "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2);
    }
    return shown;
}

std::optional<juce::String> realPath (const juce::String& path)
{
    char resolved[PATH_MAX];
    if (::realpath (path.toRawUTF8(), resolved) == nullptr)
        return std::nullopt;
    return juce::String::fromUTF8 (resolved);
}

juce::String nameProblem (const juce::String& name)
{
    if (name.isEmpty())
        return "an entry has no name";
    if (name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return "entry [" + name + "] lies outside its folder";

    juce::StringArray parts;
    parts.addTokens (name.endsWithChar ('/') ? name.dropLastCharacters (1) : name, "/", "");
    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == "." || part == "..")
            return "entry [" + name + "] lies outside its folder";
        if (part.startsWithChar ('~'))
            return "entry [" + name + "] has a part starting with \"~\"";
    }
    return {};
}
} // namespace

OpenedArchive openArchive (std::unique_ptr<juce::InputStream> bytes)
{
    OpenedArchive opened;
    if (bytes == nullptr)
        return opened;

    const auto names = storedNames (*bytes);
    for (const auto& name : names)
        if (! isPlainUtf8 (name))
        {
            opened.problem = "entry [" + shownBytes (name) + "] is not named in UTF-8 text";
            return opened;
        }

    bytes->setPosition (0);
    auto zip = std::make_unique<juce::ZipFile> (bytes.release(), true);
    if (zip->getNumEntries() != (int) names.size())
    {
        opened.problem = "its directory does not read the same twice";
        return opened;
    }
    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        const auto* entry = zip->getEntry (i);
        if (entry->filename !=
            juce::String::fromUTF8 (static_cast<const char*> (names[(size_t) i].getData()), (int) names[(size_t) i].getSize()))
        {
            opened.problem = "its directory does not read the same twice";
            opened.entries.clear();
            return opened;
        }
        opened.entries.push_back ({ entry->filename, entry->isSymbolicLink, entry->externalFileAttributes, entry->uncompressedSize });
    }
    opened.zip = std::move (zip);
    return opened;
}

juce::String archiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes)
{
    std::set<juce::String> seen;
    juce::int64 declared = 0;
    for (const auto& entry : entries)
    {
        if (const auto problem = nameProblem (entry.name); problem.isNotEmpty())
            return problem;
        if (entry.symbolicLink)
            return "entry [" + entry.name + "] is a link";
        if (! seen.insert (entry.name.trimCharactersAtEnd ("/").toLowerCase()).second)
            return "entry [" + entry.name + "] appears twice";
        if (resolvedInside (folder, entry.name) == juce::File())
            return "entry [" + entry.name + "] leads outside its folder";
        declared += entry.size;
    }
    if (declared > kMaxUnpackedBytes)
        return "its entries declare " + juce::String (declared) + " bytes, more than the " + juce::String (kMaxUnpackedBytes) + " allowed";
    if (declared > freeBytes)
        return "its entries declare " + juce::String (declared) + " bytes, more than the " + juce::String (freeBytes) + " free";
    return {};
}

juce::File resolvedInside (const juce::File& folder, const juce::String& relativeName)
{
    const auto root = realPath (folder.getFullPathName());
    if (! root)
        return {};

    juce::StringArray parts;
    parts.addTokens (relativeName, "/", "");
    parts.removeEmptyStrings();
    if (parts.isEmpty())
        return {};

    // Joined as text: the framework's getChildFile would read "~" and ".." itself.
    auto path = *root;
    bool existing = true;
    for (const auto& part : parts)
    {
        if (part == "." || part == "..")
            return {};
        path += "/" + part;
        struct stat info
        {
        };
        if (existing && ::lstat (path.toRawUTF8(), &info) != 0)
            existing = false; // nothing below a missing part exists either
        if (existing)
        {
            const auto resolved = realPath (path);
            if (! resolved)
                return {}; // a link that leads nowhere
            path = *resolved;
        }
    }
    if (! path.startsWith (*root == "/" ? *root : *root + "/"))
        return {};
    return juce::File (path);
}

juce::File unpackTemporary (const juce::File& folder)
{
    for (;;)
    {
        const auto candidate =
            folder.getChildFile (kUnpackPrefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        if (! candidate.exists() && ! candidate.isSymbolicLink())
            return candidate;
    }
}

juce::StringArray removeUnpackLeftovers (const juce::File& folder)
{
    juce::StringArray removed;
    for (const auto& left : folder.findChildFiles (juce::File::findFilesAndDirectories, false, juce::String (kUnpackPrefix) + "*"))
        if (left.deleteRecursively())
            removed.add (left.getFileName());
    return removed;
}
