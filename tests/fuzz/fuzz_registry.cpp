// Feeds arbitrary bytes to the setup layer's registry as its store, "registry.txt": the store's
// reader, then the calls the installer makes to read "ProgramFilesDir" into its buffer. The
// properties: the calls never write past the buffer they are given, a value that does not fit is
// answered with ERROR_MORE_DATA and the size it needs, and a text read whole is the one the setup
// layer itself uses for the Program Files folder.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/setup/LastError.h"
#include "platform/setup/Registry.h"
#include "fuzz/FuzzerEntryPoints.h"

namespace
{
std::string storeFile;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "%s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // In memory where there is a file system there: each input is written as a file.
    static std::string root = std::string (::access ("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tyvo-fuzz-registry-XXXXXX";
    if (::mkdtemp (root.data()) == nullptr)
        std::abort();
    std::atexit ([] { std::filesystem::remove_all (root); });
    ::setenv ("TYVO_WINDOWS_ROOT", root.c_str(), 1);
    storeFile = root + "/registry.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto content = parseRegistryText (text);

    FILE* out = std::fopen (storeFile.c_str(), "wb");
    if (out == nullptr)
        std::abort();
    std::fwrite (data, 1, size, out);
    std::fclose (out);

    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA (HKEY_LOCAL_MACHINE, REGSTR_PATH_SETUP, 0, KEY_READ, &key);
    check (content || opened != (LONG) ERROR_SUCCESS, "a key opened from a store that does not read");
    if (opened != (LONG) ERROR_SUCCESS)
        return 0;

    // Sizes around the installer's buffer; each buffer is allocated at exactly its size, so a write
    // past it trips the address sanitizer.
    DWORD needed = 0;
    DWORD type = REG_NONE;
    const LONG probed = RegQueryValueExA (key, REGSTR_VAL_PROGRAMFILESDIR, nullptr, &type, nullptr, &needed);
    for (const DWORD bufferSize : { DWORD{ 0 }, DWORD{ 1 }, DWORD{ MAX_PATH - 1 }, DWORD{ MAX_PATH }, needed })
    {
        std::unique_ptr<BYTE[]> buffer (new BYTE[bufferSize]);
        DWORD answered = bufferSize;
        const LONG result = RegQueryValueExA (key, REGSTR_VAL_PROGRAMFILESDIR, nullptr, &type, buffer.get(), &answered);
        check (result == probed || (result == (LONG) ERROR_MORE_DATA && probed == (LONG) ERROR_SUCCESS),
               "the answer depends on the buffer");
        if (result == (LONG) ERROR_MORE_DATA)
            check (bufferSize < needed && answered == needed, "ERROR_MORE_DATA without the size needed");
        if (result == (LONG) ERROR_SUCCESS)
        {
            check (answered == needed && needed <= bufferSize, "a value read into a buffer too small for it");
            const auto setupText = registryText (std::string ("HKEY_LOCAL_MACHINE\\") + REGSTR_PATH_SETUP, REGSTR_VAL_PROGRAMFILESDIR);
            const auto* bytes = reinterpret_cast<const char*> (buffer.get());
            if (type == REG_SZ)
                check (setupText && *setupText == std::string (bytes, strnlen (bytes, answered)), "the setup layer reads another text");
            else
                check (! setupText, "the setup layer reads a value of another type as text");
        }
    }
    RegCloseKey (key);
    return 0;
}
