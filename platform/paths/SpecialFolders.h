#pragma once

// The shell's special-folder lookup, answered from the Linux user folders:
//   CSIDL_COMMON_APPDATA -> $XDG_DATA_HOME, else $HOME/.local/share
//   CSIDL_PROFILE        -> $HOME, else the account's home folder
// The path is written without a trailing separator, as the shell writes it.

#include <cwchar>

#include <juce_core/juce_core.h>

#include "platform/WinTypes.h"

constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_PROFILE = 0x0028;

// path must hold MAX_PATH characters. False (path left empty) for an unknown folder, one that cannot
// be found, one longer than MAX_PATH - 1 characters, or one that should be created and cannot be.
bool SHGetSpecialFolderPathW (void* owner, wchar_t* path, int csidl, bool create);

// The folder as text, empty when the lookup fails.
juce::String getSpecialFolderPath (int csidl);

// The folder the application's and the installer's logs live in: the Tyvo folder of the user
// application data folder ($XDG_CONFIG_HOME, else ~/.config).
juce::File logFolder();

// The folder "CREATEXML" reads images from and writes its catalog to: $HOME/Tyvo/TyvoFirmware/Firmware/
// (with the trailing separator).
juce::String createXmlFolderPath();
