#pragma once

// The framework reads its X events when its connection to the display becomes readable. Xlib,
// though, reads every event that has arrived whenever it waits for a reply (the framework's own
// focus check, for one, asks for the window's state), and queues them: the connection then has
// nothing to read, so a key press or click that came in meanwhile waits until some later event
// arrives. With a window manager that is soon; on a bare X server it can be never. Call this from
// a short regular timer on the message thread: it hands whatever Xlib has queued to the
// framework's own handler. Without a display it does nothing.

namespace x11
{
void dispatchQueuedEvents();
} // namespace x11
