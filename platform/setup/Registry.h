#pragma once

// The registry calls the installer makes, over a small text store: "registry.txt" in the Windows root
// folder (WindowsPaths.h). A missing store is an empty registry. The store's lines:
//   ; a comment
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion]     a key (or HKEY_CURRENT_USER\...)
//   ProgramFilesDir = sz:C:\Program Files                               REG_SZ, stored with its terminator
//   Count = dword:0x10                                                  REG_DWORD, decimal or 0x hex
//   Raw = hex(1):43,3a,5c                                               bytes of any type (hex: REG_BINARY)
// Key and value names compare without regard to case. A line of any other form makes the whole store
// unreadable (ERROR_BADDB), rather than answering from part of it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY> (uintptr_t{ 0x80000001u });
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY> (uintptr_t{ 0x80000002u });

constexpr REGSAM KEY_READ = 0x20019;

// Where Windows keeps the Program Files folder.
inline constexpr const char* REGSTR_PATH_SETUP = "Software\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* REGSTR_VAL_PROGRAMFILESDIR = "ProgramFilesDir";

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

struct RegistryValue
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Key path (upper case, "HKEY_LOCAL_MACHINE\SOFTWARE\...") -> value name (upper case) -> value.
using RegistryContent = std::map<std::string, std::map<std::string, RegistryValue>>;

// Nothing when a line is not of the forms above.
std::optional<RegistryContent> parseRegistryText (const std::string& text);

// The text of a REG_SZ value as the store holds it (up to its terminator); nothing for a missing
// key or value, another type, or an unreadable store. For the setup layer's own folder look-ups.
std::optional<std::string> registryText (const std::string& keyPath, const std::string& valueName);

// Missing key: ERROR_FILE_NOT_FOUND. Only reading is offered: samDesired may ask for KEY_READ at most.
LONG RegOpenKeyExA (HKEY key, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);

// Missing value: ERROR_FILE_NOT_FOUND. Data larger than *dataSize: ERROR_MORE_DATA with *dataSize set to
// the size needed (the buffer is left alone); without a buffer, *dataSize receives the size.
LONG RegQueryValueExA (HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

LONG RegCloseKey (HKEY key);
