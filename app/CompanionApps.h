#pragma once

// Closes the maker's other tools, which could hold the devices, before the window opens.

// Asks every top-level window whose title starts with the prefix (case-sensitive) to close, then
// waits a bounded time for them to go. A window that stays open is left alone.
void CloseWindowsByTitlePrefix (const char* prefix);

// CloseWindowsByTitlePrefix for each companion tool's title, in a fixed order.
void CloseCompanionApps();
