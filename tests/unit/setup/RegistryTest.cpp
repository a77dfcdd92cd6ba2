/*
 * Tests the registry calls against a registry.txt store in the folder that TYVO_WINDOWS_ROOT
 * names. Each bracketed header names a key, and each line below it names a typed value. The tests
 * check that RegQueryValueExA reports the type, size and bytes for a range of buffer sizes. They
 * also check that RegOpenKeyExA succeeds for a key the store names or a key above one it names,
 * and reports ERROR_BADDB for a store it cannot read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/setup/LastError.h"
#include "platform/setup/Registry.h"
#include "support/TempFolder.h"

namespace
{
// ProgramFilesDir keeps its two trailing spaces in the returned text. Raw gives three bytes under
// type number 1, which a query reports as REG_SZ with exactly those bytes and no terminator added.
const char* const kStore = "; the machine's settings\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
                           "ProgramFilesDir = sz:D:\\Program Files  \n"
                           "Empty = sz:\n"
                           "Count = dword:0x10\n"
                           "Raw = hex(1):43,3a,5c\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tyvo\\Deep\\Key]\n";

// What one RegQueryValueExA call reported: its result, the type and size it wrote back, and the
// bytes it filled.
struct Query
{
    LONG result;
    DWORD type;
    DWORD size;
    std::string data;
};

Query query (HKEY key, const char* name, DWORD bufferSize)
{
    // The type starts at 0xFFFF and the size at the buffer size, so a case can see that a failed
    // call, such as the one for a missing value, left them untouched.
    Query q{ 0, 0xFFFF, bufferSize, {} };
    char buffer[64];
    std::memset (buffer, '#', sizeof (buffer));
    q.result = RegQueryValueExA (key, name, nullptr, &q.type, reinterpret_cast<BYTE*> (buffer), &q.size);
    // Bytes are kept only on success, only up to the reported size, and at most the 64 the buffer
    // holds. With ERROR_MORE_DATA the data stays empty.
    q.data.assign (buffer, std::min<size_t> (q.result == 0 ? q.size : 0, sizeof (buffer)));
    return q;
}
} // namespace

TEST (Registry, ValuesAreTypedAndBounded)
{
    TempFolder root;
    ScopedEnv variable ("TYVO_WINDOWS_ROOT", root.path);
    root.write ("registry.txt", kStore);

    HKEY key = nullptr;
    // The path is given in lowercase while the store spells it in mixed case, so opening a key
    // ignores case.
    ASSERT_EQ (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "software\\microsoft\\windows\\currentversion", 0, KEY_READ, &key), 0);

    const struct
    {
        const char* name;
        DWORD bufferSize;
        // "D:\Program Files  " is 18 characters plus the terminator, giving a size of 19. A buffer
        // of 18 therefore gets ERROR_MORE_DATA with the size set to 19, while exactly 19 succeeds.
        Query expected;
    } cases[] = {
        { "ProgramFilesDir", 64, { 0, REG_SZ, 19, std::string ("D:\\Program Files  \0", 19) } },
        { "programfilesdir", 19, { 0, REG_SZ, 19, std::string ("D:\\Program Files  \0", 19) } },
        { "ProgramFilesDir", 18, { (LONG) ERROR_MORE_DATA, REG_SZ, 19, {} } },
        { "Empty", 64, { 0, REG_SZ, 1, std::string (1, '\0') } },
        { "Count", 64, { 0, REG_DWORD, 4, std::string ("\x10\0\0\0", 4) } },
        { "Raw", 64, { 0, REG_SZ, 3, "C:\\" } }, // a text stored without its terminator
        { "Missing", 64, { (LONG) ERROR_FILE_NOT_FOUND, 0xFFFF, 64, {} } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " into " + std::to_string (c.bufferSize));
        const auto q = query (key, c.name, c.bufferSize);
        EXPECT_EQ (q.result, c.expected.result);
        EXPECT_EQ (q.type, c.expected.type);
        EXPECT_EQ (q.size, c.expected.size);
        EXPECT_EQ (q.data, c.expected.data);
    }

    DWORD size = 0;
    // With no buffer the call succeeds and only reports the size it needs.
    EXPECT_EQ (RegQueryValueExA (key, "ProgramFilesDir", nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ (size, 19u);
    EXPECT_EQ (RegCloseKey (key), 0);
}

TEST (Registry, KeysExistWhenTheStoreNamesThemOrOneBelow)
{
    TempFolder root;
    ScopedEnv variable ("TYVO_WINDOWS_ROOT", root.path);

    const struct
    {
        std::string store; // empty: no store file
        HKEY root;
        const char* subKey;
        // A line without '=', a value without a type prefix, or an unknown root key each make the
        // whole store unreadable, even for a key the store does name.
        LONG expected;
    } cases[] = {
        { "", HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", (LONG) ERROR_FILE_NOT_FOUND },
        { kStore, HKEY_LOCAL_MACHINE, "Software\\Tyvo\\Deep", 0 },
        { kStore, HKEY_LOCAL_MACHINE, "Software\\Ty", (LONG) ERROR_FILE_NOT_FOUND },
        { kStore, HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion", (LONG) ERROR_FILE_NOT_FOUND },
        { "[HKEY_LOCAL_MACHINE\\Software]\nbroken line\n", HKEY_LOCAL_MACHINE, "Software", (LONG) ERROR_BADDB },
        { "[HKEY_LOCAL_MACHINE\\Software]\nValue = text without a type\n", HKEY_LOCAL_MACHINE, "Software", (LONG) ERROR_BADDB },
        { "[HKEY_SOMEWHERE\\Software]\n", HKEY_LOCAL_MACHINE, "Software", (LONG) ERROR_BADDB },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.store + " / " + c.subKey);
        // An empty store means the file is removed, so that case runs with no store at all and no
        // key opens.
        if (c.store.empty())
            (root / "registry.txt").deleteFile();
        else
            root.write ("registry.txt", c.store);
        HKEY key = nullptr;
        EXPECT_EQ (RegOpenKeyExA (c.root, c.subKey, 0, KEY_READ, &key), c.expected);
        // The handle is set only when the open succeeds, so only then is it closed.
        EXPECT_EQ (key != nullptr, c.expected == 0);
        if (key != nullptr)
            RegCloseKey (key);
    }
}
