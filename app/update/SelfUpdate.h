#pragma once

// The question the self-update asks before it downloads a new version of the application: the
// framework's modal OK/Cancel box "New version available". Tests put their own answer in its place.

#include <functional>

// True for "Download Now".
using SelfUpdatePrompt = std::function<bool()>;

bool askToDownloadNewVersion();

// An empty prompt puts the box back. Returns the prompt it replaced.
SelfUpdatePrompt setSelfUpdatePrompt (SelfUpdatePrompt prompt);
