#pragma once

// The scripted loopback download server (download_server.py) for in-process tests: routes are
// set per test, and every request it saw can be read back.

#include <map>

#include <juce_core/juce_core.h>

#include "support/TempFolder.h"

class DownloadServer
{
public:
    struct Request
    {
        juce::String path, query, userAgent;
        juce::StringArray headers;
    };

    DownloadServer()
    {
        writeRoutes();
        const juce::StringArray command{ "python3",    TYVO_TEST_SUPPORT_DIR "/download_server.py",
                                         "--routes",   routesFile().getFullPathName(),
                                         "--log",      logFile().getFullPathName(),
                                         "--lifetime", "300" };
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return;

        // "port N" on the first line; Python can take seconds to start on a loaded machine.
        juce::String line;
        char c = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! line.endsWithChar ('\n') && juce::Time::getMillisecondCounter() < deadline)
        {
            if (process.readProcessOutput (&c, 1) == 1)
                line += c;
            else if (! process.isRunning())
                break;
        }
        if (line.startsWith ("port "))
            port = line.fromFirstOccurrenceOf ("port ", false, false).trim().getIntValue();
    }

    ~DownloadServer()
    {
        if (process.isRunning())
            process.kill();
    }

    bool running() const
    {
        return port > 0;
    }
    juce::String baseUrl() const
    {
        return "http://127.0.0.1:" + juce::String (port) + "/firmware/";
    }

    // Serves the file at /firmware/<name>; mode "normal", "nolength", "truncate", "stall", "trickle" or
    // "redirect" (to the address the file holds).
    void serve (const juce::String& name, const juce::File& file, const juce::String& mode = "normal", int status = 200)
    {
        routes[name] = { file, mode, status };
        writeRoutes();
    }
    void remove (const juce::String& name)
    {
        routes.erase (name);
        writeRoutes();
    }

    std::vector<Request> requests() const
    {
        std::vector<Request> seen;
        juce::StringArray lines;
        lines.addLines (logFile().loadFileAsString());
        for (const auto& line : lines)
        {
            const auto json = juce::JSON::parse (line);
            if (! json.isObject())
                continue;
            Request request{ json["path"], json["query"], json["user_agent"], {} };
            if (auto* names = json["headers"].getArray())
                for (const auto& name : *names)
                    request.headers.add (name.toString());
            seen.push_back (request);
        }
        return seen;
    }

    TempFolder folder; // for the files the test serves

private:
    struct Route
    {
        juce::File file;
        juce::String mode;
        int status;
    };

    juce::File routesFile() const
    {
        return folder / "routes.json";
    }
    juce::File logFile() const
    {
        return folder / "requests.log";
    }

    void writeRoutes() const
    {
        auto* table = new juce::DynamicObject();
        for (const auto& [name, route] : routes)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("file", route.file.getFullPathName());
            entry->setProperty ("mode", route.mode);
            entry->setProperty ("status", route.status);
            table->setProperty ("/firmware/" + name, juce::var (entry));
        }
        // Replaced whole, so the server never reads half a file.
        const auto temporary = folder / "routes.json.new";
        temporary.replaceWithText (juce::JSON::toString (juce::var (table)));
        temporary.moveFileTo (routesFile());
    }

    std::map<juce::String, Route> routes;
    juce::ChildProcess process;
    int port = 0;
};
