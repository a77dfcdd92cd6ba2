/*
 * Provides read-only registry calls backed by registry.txt in the Windows root folder.
 * parseRegistryText turns its "[key]" headers and "name=value" lines into a map from upper-case
 * key paths to values. Every lookup reloads the file through loadStore, so edits show at the next
 * open. RegOpenKeyExA copies a key's values into a new HKEY__, which RegQueryValueExA reads and
 * RegCloseKey deletes; the two predefined roots serve only as starting points for opening.
 * registryText reads a text value straight from the store without a handle.
 */
#include "platform/setup/Registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/setup/LastError.h"
#include "platform/setup/WindowsPaths.h"

// Heap object that the caller owns from RegOpenKeyExA until RegCloseKey; later edits to the file
// do not reach it.
struct HKEY__
{
    std::string path;                            // upper case, without a trailing separator
    std::map<std::string, RegistryValue> values; // as the store held them when the key was opened
};

namespace
{
std::string upper (std::string text)
{
    for (auto& c : text)
        c = (char) std::toupper ((unsigned char) c);
    return text;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (" \t");
    return text.substr (first, last - first + 1);
}

std::optional<int> hexDigit (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char) std::tolower ((unsigned char) c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

// "0a, FF" gives bytes 0x0a and 0xff; each item must be exactly two hex digits, so "a" or "0a0b"
// fails, and an empty item as in "0a,,0b" fails too, while all-blank text gives no bytes.
std::optional<std::vector<BYTE>> parseHexBytes (const std::string& text)
{
    std::vector<BYTE> bytes;
    if (trimmed (text).empty())
        return bytes;
    std::stringstream items (text);
    std::string item;
    while (std::getline (items, item, ','))
    {
        item = trimmed (item);
        if (item.size() != 2)
            return std::nullopt;
        auto high = hexDigit (item[0]), low = hexDigit (item[1]);
        if (! high || ! low)
            return std::nullopt;
        bytes.push_back ((BYTE) (*high * 16 + *low));
    }
    return bytes;
}

std::optional<uint32_t> parseDword (const std::string& text)
{
    const auto digits = trimmed (text);
    // "0x" alone is not taken as hex, since the size must exceed 2; it falls to decimal and fails
    // on the "x".
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const auto body = hex ? digits.substr (2) : digits;
    // Ten digits at most keep the 64-bit sum from overflowing; the check below then refuses
    // anything past 32 bits, such as "4294967296".
    if (body.empty() || body.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : body)
    {
        auto digit = hexDigit (c);
        if (! digit || (! hex && *digit > 9))
            return std::nullopt;
        value = value * (hex ? 16u : 10u) + (uint64_t) *digit;
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return (uint32_t) value;
}

std::optional<RegistryValue> parseValue (const std::string& text)
{
    RegistryValue value;
    // Text after "sz:" is kept as it stands, trailing blanks included, with one zero byte added at
    // the end.
    if (text.rfind ("sz:", 0) == 0)
    {
        value.type = REG_SZ;
        value.data.assign (text.begin() + 3, text.end());
        value.data.push_back (0);
        return value;
    }
    if (text.rfind ("dword:", 0) == 0)
    {
        auto number = parseDword (text.substr (6));
        if (! number)
            return std::nullopt;
        value.type = REG_DWORD;
        // Little-endian: dword:0x01020304 gives the bytes 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back ((BYTE) (*number >> shift));
        return value;
    }
    if (text.rfind ("hex", 0) == 0)
    {
        const auto colon = text.find (':');
        if (colon == std::string::npos)
            return std::nullopt;
        // "hex:" gives REG_BINARY, and "hex(N):" uses N, decimal or 0x hex, as the type:
        // "hex(7):41,00" gives type 7 with bytes 41 00.
        const auto kind = text.substr (3, colon - 3);
        if (kind.empty())
            value.type = REG_BINARY;
        else if (kind.size() >= 3 && kind.front() == '(' && kind.back() == ')')
        {
            auto type = parseDword (kind.substr (1, kind.size() - 2));
            if (! type)
                return std::nullopt;
            value.type = *type;
        }
        else
            return std::nullopt;
        auto bytes = parseHexBytes (text.substr (colon + 1));
        if (! bytes)
            return std::nullopt;
        value.data = *bytes;
        return value;
    }
    return std::nullopt;
}

bool isRootName (const std::string& name)
{
    return name == "HKEY_LOCAL_MACHINE" || name == "HKEY_CURRENT_USER";
}

std::optional<std::string> rootName (HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
        return std::string ("HKEY_LOCAL_MACHINE");
    if (key == HKEY_CURRENT_USER)
        return std::string ("HKEY_CURRENT_USER");
    return std::nullopt;
}

std::optional<RegistryContent> loadStore()
{
    const auto root = windowsRootFolder();
    // A missing root or file reads as an empty store; only a malformed file makes the result
    // empty, which RegOpenKeyExA reports as ERROR_BADDB.
    if (root.empty())
        return RegistryContent{};
    std::ifstream file (root + "/registry.txt", std::ios::binary);
    if (! file)
        return RegistryContent{};
    std::stringstream text;
    text << file.rdbuf();
    return parseRegistryText (text.str());
}
} // namespace

std::optional<RegistryContent> parseRegistryText (const std::string& text)
{
    RegistryContent content;
    std::string currentKey;
    std::stringstream lines (text);
    std::string line;
    while (std::getline (lines, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        const auto stripped = trimmed (line);
        if (stripped.empty() || stripped[0] == ';')
            continue;

        if (stripped.front() == '[')
        {
            if (stripped.back() != ']')
                return std::nullopt;
            // Upper case and no trailing backslash make lookups ignore case:
            // "[HKEY_Local_Machine\Soft\]" becomes "HKEY_LOCAL_MACHINE\SOFT".
            auto path = upper (stripped.substr (1, stripped.size() - 2));
            while (! path.empty() && path.back() == '\\')
                path.pop_back();
            if (! isRootName (path.substr (0, path.find ('\\'))))
                return std::nullopt;
            currentKey = path;
            // Creates the key even with no values, so an empty section still makes it exist.
            content[currentKey];
            continue;
        }

        const auto equals = line.find ('=');
        if (currentKey.empty() || equals == std::string::npos)
            return std::nullopt;
        // Any line without "=" or with an empty name rejects the whole file, not just that line.
        const auto name = upper (trimmed (line.substr (0, equals)));
        // Spaces after "=" are layout; those at the end of a text belong to it.
        const auto start = line.find_first_not_of (" \t", equals + 1);
        auto value = parseValue (start == std::string::npos ? std::string() : line.substr (start));
        if (name.empty() || ! value)
            return std::nullopt;
        // A name repeated within one key keeps its last value.
        content[currentKey][name] = *value;
    }
    return content;
}

std::optional<std::string> registryText (const std::string& keyPath, const std::string& valueName)
{
    const auto store = loadStore();
    if (! store)
        return std::nullopt;
    auto key = store->find (upper (keyPath));
    if (key == store->end())
        return std::nullopt;
    auto value = key->second.find (upper (valueName));
    if (value == key->second.end() || value->second.type != REG_SZ)
        return std::nullopt;
    const auto& data = value->second.data;
    return std::string (data.begin(), std::find (data.begin(), data.end(), BYTE{ 0 }));
}

LONG RegOpenKeyExA (HKEY key, LPCSTR subKey, DWORD, REGSAM samDesired, PHKEY result)
{
    // Only read access is offered; any bit outside KEY_READ is refused.
    if (result == nullptr || (samDesired & ~KEY_READ) != 0)
        return (LONG) ERROR_INVALID_PARAMETER;
    *result = nullptr;

    std::string path;
    if (auto root = rootName (key))
        path = *root;
    else if (key != nullptr)
        path = key->path;
    else
        return (LONG) ERROR_INVALID_HANDLE;

    if (subKey != nullptr && subKey[0] != 0)
    {
        if (subKey[0] == '\\')
            return (LONG) ERROR_FILE_NOT_FOUND;
        path += "\\" + upper (subKey);
        // path still holds at least the root name here, so back() is never called on an empty
        // string.
        while (path.back() == '\\')
            path.pop_back();
    }

    const auto store = loadStore();
    if (! store)
        return (LONG) ERROR_BADDB;

    // A key exists when the store names it or a key beneath it.
    auto found = store->find (path);
    if (found == store->end())
    {
        // Keys below path all start with path plus "\" and sort together from there, so the first
        // key at or after that string decides: "HKEY_LOCAL_MACHINE\A" opens when only
        // "HKEY_LOCAL_MACHINE\A\B" is named.
        auto below = store->lower_bound (path + "\\");
        if (below == store->end() || below->first.rfind (path + "\\", 0) != 0)
            return (LONG) ERROR_FILE_NOT_FOUND;
    }

    // A key that exists only through keys beneath it opens with no values.
    auto* opened = new HKEY__{ path, {} };
    if (found != store->end())
        opened->values = found->second;
    *result = opened;
    return (LONG) ERROR_SUCCESS;
}

LONG RegQueryValueExA (HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    // Root handles hold no values and are refused; a subkey must be opened first.
    if (key == nullptr || rootName (key))
        return (LONG) ERROR_INVALID_HANDLE;
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
        return (LONG) ERROR_INVALID_PARAMETER;

    // A null name reads the value stored under the empty name.
    auto found = key->values.find (upper (valueName != nullptr ? valueName : ""));
    if (found == key->values.end())
        return (LONG) ERROR_FILE_NOT_FOUND;

    const auto& value = found->second;
    const auto size = (DWORD) value.data.size();
    if (type != nullptr)
        *type = value.type;
    // With too small a buffer nothing is copied and dataSize receives the needed size; with data
    // null only type and size are reported, e.g. 4 for a DWORD.
    if (data != nullptr && *dataSize < size)
    {
        *dataSize = size;
        return (LONG) ERROR_MORE_DATA;
    }
    if (data != nullptr && size > 0)
        std::memcpy (data, value.data.data(), size);
    if (dataSize != nullptr)
        *dataSize = size;
    return (LONG) ERROR_SUCCESS;
}

LONG RegCloseKey (HKEY key)
{
    // Root handles were never allocated, so closing one is refused rather than deleted.
    if (key == nullptr || rootName (key))
        return (LONG) ERROR_INVALID_HANDLE;
    delete key;
    return (LONG) ERROR_SUCCESS;
}
