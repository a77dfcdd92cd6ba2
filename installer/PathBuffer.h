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
