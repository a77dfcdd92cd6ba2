#pragma once

// Fixed text buffers filled without ever truncating: a path cut short could name another file.

#include <cstddef>
#include <cstring>

// Appends text when the result fits with its terminator; otherwise leaves the buffer alone.
inline bool appendText (char* buffer, size_t size, const char* text)
{
    const size_t used = strnlen (buffer, size);
    const size_t length = std::strlen (text);
    if (used == size || length >= size - used)
        return false;
    std::memcpy (buffer + used, text, length + 1);
    return true;
}

// A counted text, which ends at its first zero byte or after count bytes (it need not carry its
// terminator), copied with a terminator when that fits; otherwise the buffer is left alone.
inline bool copyText (char* buffer, size_t size, const char* text, size_t count)
{
    const size_t length = strnlen (text, count);
    if (length >= size)
        return false;
    std::memcpy (buffer, text, length);
    buffer[length] = 0;
    return true;
}

// folder followed by name (which brings its own leading backslash); false, with the buffer empty,
// when the whole does not fit.
inline bool buildPath (char* buffer, size_t size, const char* folder, const char* name)
{
    buffer[0] = 0;
    if (appendText (buffer, size, folder) && appendText (buffer, size, name))
        return true;
    buffer[0] = 0;
    return false;
}
