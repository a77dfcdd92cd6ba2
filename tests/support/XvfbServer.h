#pragma once

// A private X server for tests that need a display: Xvfb picks a free display number itself, so
// test programs can run in parallel. DISPLAY is set for the life of the object. The server ends with
// the thread that made it, also when the test program crashes or is killed; make it on the thread
// that runs the tests.

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer
{
public:
    XvfbServer()
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;

        const auto testProcess = getpid();
        pid = fork();
        if (pid == 0)
        {
            // A test that dies without its destructor takes the server with it.
            if (prctl (PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != testProcess)
                _exit (127);
            ::close (fds[0]);
            // The server must not hold the test's output open if the test dies first.
            if (const auto devNull = ::open ("/dev/null", O_RDWR); devNull >= 0)
            {
                dup2 (devNull, 0);
                dup2 (devNull, 1);
                dup2 (devNull, 2);
            }
            const auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                    (char*) nullptr);
            _exit (127);
        }
        ::close (fds[1]);

        std::string number;
        char c = 0;
        while (pid > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);

        if (number.empty())
            return;

        if (const auto* old = std::getenv ("DISPLAY"))
            previousDisplay = old, hadDisplay = true;
        display = ":" + number;
        setenv ("DISPLAY", display.c_str(), 1);
    }

    ~XvfbServer()
    {
        if (hadDisplay)
            setenv ("DISPLAY", previousDisplay.c_str(), 1);
        else
            unsetenv ("DISPLAY");

        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    XvfbServer (const XvfbServer&) = delete;
    XvfbServer& operator= (const XvfbServer&) = delete;

    bool running() const
    {
        return ! display.empty();
    }
    const std::string& name() const
    {
        return display;
    }

private:
    pid_t pid = -1;
    std::string display, previousDisplay;
    bool hadDisplay = false;
};
