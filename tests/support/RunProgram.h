#pragma once

// Runs a program as a child process in a given folder with changes to the environment, collects
// its standard output and its exit code, and ends it by its id if it outlives the time-out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct ProgramRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // -1 when a signal ended it
    int signal = 0;    // the signal that ended it, if one did
    std::string output;
};

inline ProgramRun runProgram (const std::string& program, const std::string& folder,
                              const std::map<std::string, std::optional<std::string>>& changes, std::chrono::milliseconds timeout)
{
    ProgramRun run;

    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        const auto equals = entry.find ('=');
        if (equals != std::string::npos)
            variables[entry.substr (0, equals)] = entry.substr (equals + 1);
    }
    for (const auto& [name, value] : changes)
    {
        if (value)
            variables[name] = *value;
        else
            variables.erase (name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back (name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());
    std::string argument0 = program;
    char* argv[] = { argument0.data(), nullptr };
    pid_t pid = 0;
    run.started = ::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (! run.started)
    {
        ::close (pipeEnds[0]);
        return run;
    }

    // Programs the child starts may keep the pipe open: the output ends when the child does.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    bool exited = false;
    char buffer[4096];
    while (! exited)
    {
        pollfd p{ pipeEnds[0], POLLIN, 0 };
        if (::poll (&p, 1, 20) > 0)
        {
            const auto n = ::read (pipeEnds[0], buffer, sizeof (buffer));
            if (n > 0)
                run.output.append (buffer, (size_t) n);
        }
        exited = ::waitpid (pid, &status, WNOHANG) == pid;
        if (! exited && std::chrono::steady_clock::now() > deadline)
        {
            run.timedOut = true;
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            exited = true;
        }
    }
    ::fcntl (pipeEnds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        run.output.append (buffer, (size_t) n);
    ::close (pipeEnds[0]);

    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        run.signal = WTERMSIG (status);
    return run;
}
