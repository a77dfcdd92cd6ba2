#pragma once

// Key events made up by the test, sent from an X connection of the test's own, apart from the
// framework's, which would otherwise read them itself. Kept out of the framework's headers, which
// take back Xlib's names for the event types.

// Sends a key press of the key with this keysym to the window, and nothing after it (no release).
// False when there is no display or the key has no keycode.
bool sendKeyPressOnly (unsigned long window, unsigned long keysym);
