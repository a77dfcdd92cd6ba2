#include "app/download/ArchiveCheck.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io/WriteAll.h"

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

// Decodes strict UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF, no sequence cut off
// at the end) into code points; false when the bytes are not that.
bool decodeUtf8 (const juce::MemoryBlock& name, std::vector<uint32_t>& codes)
{
    const auto* p = static_cast<const uint8_t*> (name.getData());
    const size_t n = name.getSize();
    for (size_t i = 0; i < n;)
    {
        const uint8_t c = p[i];
        size_t extra = 0;
        uint32_t code = c, lowest = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xe0) == 0xc0)
            extra = 1, code = c & 0x1fu, lowest = 0x80;
        else if ((c & 0xf0) == 0xe0)
            extra = 2, code = c & 0x0fu, lowest = 0x800;
        else if ((c & 0xf8) == 0xf0)
            extra = 3, code = c & 0x07u, lowest = 0x10000;
        else
            return false;
        if (extra >= n - i)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3fu);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        codes.push_back (code);
        i += extra + 1;
    }
    return true;
}

// Characters that would change how a name reads in the log or a file manager, or hide in it: the
// controls (C0, DEL, C1), the format characters (invisible ones, and the marks and overrides that
// reorder text) and the line and paragraph separators.
constexpr struct
{
    uint32_t first, last;
} kRefusedInNames[] = {
    { 0x0000, 0x001f },   { 0x007f, 0x009f },   { 0x00ad, 0x00ad },   { 0x0600, 0x0605 },   { 0x061c, 0x061c },   { 0x06dd, 0x06dd },
    { 0x070f, 0x070f },   { 0x0890, 0x0891 },   { 0x08e2, 0x08e2 },   { 0x180e, 0x180e },   { 0x200b, 0x200f },   { 0x2028, 0x202e },
    { 0x2060, 0x2064 },   { 0x2066, 0x206f },   { 0xfeff, 0xfeff },   { 0xfff9, 0xfffb },   { 0x110bd, 0x110bd }, { 0x110cd, 0x110cd },
    { 0x13430, 0x1343f }, { 0x1bca0, 0x1bca3 }, { 0x1d173, 0x1d17a }, { 0xe0001, 0xe0001 }, { 0xe0020, 0xe007f },
};

bool isRefusedInNames (uint32_t code)
{
    for (const auto& range : kRefusedInNames)
        if (code >= range.first && code <= range.last)
            return true;
    return false;
}

// Whether a name's bytes lie past the length and depth bounds; a folder's closing "/" is no part.
bool pastNameBounds (const char* bytes, size_t size)
{
    if (size > (size_t) kMaxEntryNameBytes)
        return true;
    if (size > 0 && bytes[size - 1] == '/')
        --size;
    int parts = 1;
    size_t partBytes = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] != '/')
        {
            if (++partBytes > (size_t) kMaxEntryPartBytes)
                return true;
            continue;
        }
        partBytes = 0;
        if (++parts > kMaxEntryNameDepth)
            return true;
    }
    return false;
}

const juce::String& pastNameBoundsText()
{
    static const juce::String text = "is named past the bounds of " + juce::String (kMaxEntryNameBytes) + " bytes, " +
                                     juce::String (kMaxEntryPartBytes) + " per part and " + juce::String (kMaxEntryNameDepth) + " parts";
    return text;
}

// Why a stored name cannot be taken, or empty.
juce::String storedNameProblem (const juce::MemoryBlock& name)
{
    if (pastNameBounds (static_cast<const char*> (name.getData()), name.getSize()))
        return pastNameBoundsText();
    std::vector<uint32_t> codes;
    if (! decodeUtf8 (name, codes))
        return "is not named in UTF-8 text";
    for (const auto code : codes)
        if (isRefusedInNames (code))
            return "has a control character in its name";
    return {};
}

// At most this many bytes of a name go into a line of the log.
constexpr size_t kShownNameBytes = 96;

// Printable ASCII as it is, every other byte as \xNN: a name fit for the log whatever it holds.
juce::String shownBytes (const juce::MemoryBlock& name)
{
    juce::String shown;
    for (size_t i = 0; i < juce::jmin (name.getSize(), kShownNameBytes); ++i)
    {
        const auto c = (uint8_t) name[i];
        shown += (c >= 0x20 && c < 0x7f) ? juce::String::charToString ((juce::juce_wchar) c)
                                         : "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2);
    }
    return name.getSize() > kShownNameBytes ? shown + "..." : shown;
}

constexpr size_t kDirectoryEntryBytes = 46;
constexpr uint16_t kEncryptedFlag = 1;

// The entries' names and the fields the framework's reader keeps to itself, as stored, in the
// directory's order.
struct StoredEntry
{
    juce::MemoryBlock name;
    uint16_t flags = 0;
    uint32_t crc32 = 0;
};

struct StoredDirectory
{
    std::vector<StoredEntry> entries;
    juce::String problem; // set at the first entry that cannot be taken, or for too many entries
};

// Read one record at a time, each name checked as it is read: at most maxEntries names of at most
// kMaxEntryNameBytes are ever held, and reading stops at the first that cannot be taken.
StoredDirectory storedDirectory (juce::InputStream& input, int maxEntries)
{
    StoredDirectory stored;
    int numEntries = 0;
    const auto start = findDirectory (input, numEntries);
    const auto total = input.getTotalLength();
    if (start < 0 || start >= total)
        return stored;
    if (numEntries > maxEntries)
    {
        stored.problem = "it holds " + juce::String (numEntries) + " entries, more than the " + juce::String (maxEntries) + " allowed";
        return stored;
    }

    juce::BufferedInputStream in (input, 65536);
    in.setPosition (start);
    for (int i = 0; i < numEntries; ++i)
    {
        uint8_t header[kDirectoryEntryBytes];
        if (in.read (header, (int) sizeof (header)) != (int) sizeof (header))
            break;
        StoredEntry entry;
        entry.flags = little16 (header + 8);
        entry.crc32 = little32 (header + 16);
        const auto nameLength = little16 (header + 28);
        // One byte past the bound is enough to refuse a longer name.
        const auto kept = juce::jmin ((int) nameLength, kMaxEntryNameBytes + 1);
        entry.name.setSize ((size_t) kept);
        if (kept > 0 && in.read (entry.name.getData(), kept) != kept)
            break;
        if (const auto problem = storedNameProblem (entry.name); problem.isNotEmpty())
        {
            stored.problem = "entry [" + shownBytes (entry.name) + "] " + problem;
            return stored;
        }
        stored.entries.push_back (std::move (entry));
        in.skipNextBytes (nameLength - kept + little16 (header + 30) + little16 (header + 32));
    }
    return stored;
}

// The CRC-32 of the archive format (reflected, polynomial 0xEDB88320).
struct Crc32Table
{
    uint32_t values[256] = {};
    constexpr Crc32Table()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            values[i] = c;
        }
    }
};
constexpr Crc32Table kCrc32Table;

uint32_t updateCrc32 (uint32_t crc, const uint8_t* data, size_t size)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = kCrc32Table.values[(crc ^ data[i]) & 0xffu] ^ (crc >> 8);
    return ~crc;
}

// Copies the entry's bytes to fd; empty when they are exactly as many as recorded and match the
// recorded CRC-32, else why not.
juce::String copyChecked (juce::InputStream& input, int fd, const ArchiveEntry& recorded)
{
    std::vector<uint8_t> buffer (65536);
    juce::int64 remaining = recorded.size;
    uint32_t crc = 0;
    while (remaining > 0)
    {
        const auto got = input.read (buffer.data(), (int) juce::jmin (remaining, (juce::int64) buffer.size()));
        if (got <= 0)
            return entryLabel (recorded.name) + " holds fewer bytes than its directory declares";
        crc = updateCrc32 (crc, buffer.data(), (size_t) got);
        if (! writeAll (fd, reinterpret_cast<const char*> (buffer.data()), (size_t) got))
            return entryLabel (recorded.name) + " could not be written";
        remaining -= got;
    }
    if (input.read (buffer.data(), 1) > 0)
        return entryLabel (recorded.name) + " holds more bytes than its directory declares";
    if (crc != recorded.crc32)
        return entryLabel (recorded.name) + " does not match its recorded CRC-32";
    return {};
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
        return entryLabel (name) + " lies outside its folder";

    // Also checked as the directory is read; here for entries that came another way.
    if (pastNameBounds (name.toRawUTF8(), name.getNumBytesAsUTF8()))
        return entryLabel (name) + " " + pastNameBoundsText();
    juce::StringArray parts;
    parts.addTokens (name.endsWithChar ('/') ? name.dropLastCharacters (1) : name, "/", "");
    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == "." || part == "..")
            return entryLabel (name) + " lies outside its folder";
        if (part.startsWithChar ('~'))
            return entryLabel (name) + " has a part starting with \"~\"";
    }
    return {};
}

// Whether path is root or lies below it, compared part by part: a sibling whose name merely
// starts with root's is not inside.
bool isWithin (const juce::String& root, const juce::String& path)
{
    juce::StringArray rootParts, pathParts;
    rootParts.addTokens (root, "/", "");
    rootParts.removeEmptyStrings();
    pathParts.addTokens (path, "/", "");
    pathParts.removeEmptyStrings();
    if (pathParts.size() < rootParts.size())
        return false;
    for (int i = 0; i < rootParts.size(); ++i)
        if (pathParts[i] != rootParts[i])
            return false;
    return true;
}
} // namespace

juce::String entryLabel (const juce::String& name)
{
    const auto bytes = name.toRawUTF8();
    const auto size = name.getNumBytesAsUTF8();
    return "entry [" + (size > kShownNameBytes ? shownBytes (juce::MemoryBlock (bytes, size)) : name) + "]";
}

OpenedArchive openArchive (std::unique_ptr<juce::InputStream> bytes, juce::int64 maxBytes, int maxEntries)
{
    OpenedArchive opened;
    if (bytes == nullptr)
        return opened;
    // Before anything is read: the framework's reader holds all from the directory on in memory.
    if (const auto total = bytes->getTotalLength(); total > maxBytes)
    {
        opened.problem = "it holds " + juce::String (total) + " bytes, more than the " + juce::String (maxBytes) + " allowed";
        return opened;
    }

    const auto directory = storedDirectory (*bytes, maxEntries);
    if (directory.problem.isNotEmpty())
    {
        opened.problem = directory.problem;
        return opened;
    }
    const auto& stored = directory.entries;

    bytes->setPosition (0);
    auto zip = std::make_unique<juce::ZipFile> (bytes.release(), true);
    if (zip->getNumEntries() != (int) stored.size())
    {
        opened.problem = "its directory does not read the same twice";
        return opened;
    }
    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        const auto* entry = zip->getEntry (i);
        const auto& same = stored[(size_t) i];
        if (entry->filename != juce::String::fromUTF8 (static_cast<const char*> (same.name.getData()), (int) same.name.getSize()))
        {
            opened.problem = "its directory does not read the same twice";
            opened.entries.clear();
            return opened;
        }
        opened.entries.push_back ({ entry->filename, entry->isSymbolicLink, entry->externalFileAttributes, entry->uncompressedSize,
                                    same.crc32, (same.flags & kEncryptedFlag) != 0 });
    }
    opened.zip = std::move (zip);
    return opened;
}

juce::String archiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes)
{
    // Every name first: the rest costs a step per part of a name.
    for (const auto& entry : entries)
        if (const auto problem = nameProblem (entry.name); problem.isNotEmpty())
            return problem;

    std::set<juce::String> seen;
    juce::int64 declared = 0;
    for (const auto& entry : entries)
    {
        if (entry.symbolicLink)
            return entryLabel (entry.name) + " is a link";
        // Its bytes cannot be checked, and would be written as they are stored.
        if (entry.encrypted)
            return entryLabel (entry.name) + " is encrypted";
        if (! seen.insert (entry.name.trimCharactersAtEnd ("/").toLowerCase()).second)
            return entryLabel (entry.name) + " appears twice";
        if (resolvedInside (folder, entry.name) == juce::File())
            return entryLabel (entry.name) + " leads outside its folder";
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
    if (path == *root || ! isWithin (*root, path))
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

juce::String extractZipEntry (const OpenedArchive& archive, int index, const juce::File& target, int mode)
{
    if (archive.zip == nullptr || index < 0 || index >= (int) archive.entries.size())
        return "the archive holds no entry " + juce::String (index);
    const auto& recorded = archive.entries[(size_t) index];
    if (recorded.symbolicLink || recorded.encrypted)
        return entryLabel (recorded.name) + " is no plain file";
    std::unique_ptr<juce::InputStream> input (archive.zip->createStreamForEntry (index));
    if (input == nullptr)
        return entryLabel (recorded.name) + " could not be read";

    // Not the framework's temporary name, which keeps the target's extension: a half-written
    // image would then be listed as an image. Made with its mode, so that the umask applies.
    const auto temporary = unpackTemporary (target.getParentDirectory());
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t) mode);
    if (fd < 0)
        return entryLabel (recorded.name) + " could not be written";
    auto problem = copyChecked (*input, fd, recorded);
    if (::close (fd) != 0 && problem.isEmpty())
        problem = entryLabel (recorded.name) + " could not be written";
    if (problem.isEmpty() && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return {};
    temporary.deleteFile();
    return problem.isNotEmpty() ? problem : entryLabel (recorded.name) + " could not be put in place";
}

juce::StringArray removeUnpackLeftovers (const juce::File& folder)
{
    juce::StringArray removed;
    for (const auto& left : folder.findChildFiles (juce::File::findFilesAndDirectories, false, juce::String (kUnpackPrefix) + "*"))
        if (left.deleteRecursively())
            removed.add (left.getFileName());
    return removed;
}
