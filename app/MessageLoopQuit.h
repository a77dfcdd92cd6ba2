#pragma once

// Ends the application's message loop so that the loop notices. The framework's loop decides whether
// to sleep from what its last poll found ready; when a callback has run a loop of its own (a modal
// box), the inner loop's answer is the one the outer loop sees. A quit requested later in that same
// callback is taken from the queue there, the outer loop goes back to sleep none the wiser, and
// nothing wakes it: no message can be posted once the quit is. So every quit goes through quit()
// here, which also makes a descriptor of its own readable. It stays readable until the loop has
// ended: a loop started after the quit ends at once, so it cannot swallow the wake either.

class MessageLoopQuit
{
public:
    // The message manager must exist, on this thread, for the life of the object.
    MessageLoopQuit();
    ~MessageLoopQuit();

    // The framework's quit, then the wake.
    void quit();

    MessageLoopQuit (const MessageLoopQuit&) = delete;
    MessageLoopQuit& operator= (const MessageLoopQuit&) = delete;

private:
    int wakeFd = -1;
};
