#pragma once

// The scripted loopback download server (download_server.py) for in-process tests: routes are
// set per test, and every request it saw can be read back. It speaks HTTP, or HTTPS with a
// certificate made by TestAuthority below.

#include <map>

#include <juce_core/juce_core.h>

#include "support/TempFolder.h"

// A certificate and its key, as PEM files.
struct TlsIdentity
{
    juce::File certificate, key;
};

// Certificate authorities of the test's own, made with the openssl program: a trusted one, whose
// certificate a test hands to the download settings, and another that nobody trusts.
class TestAuthority
{
public:
    TestAuthority()
    {
        made = makeAuthority ("authority-trusted") && makeAuthority ("authority-untrusted");
    }

    bool ready() const
    {
        return made;
    }
    juce::File certificate() const
    {
        return folder / "authority-trusted.crt";
    }

    // A server certificate for the subject alternative name given ("IP:127.0.0.1", "DNS:x"),
    // signed by the trusted authority or by the other; empty files when it could not be made.
    TlsIdentity issue (const juce::String& name, const juce::String& altName, bool trusted = true) const
    {
        const auto authority = juce::String (trusted ? "authority-trusted" : "authority-untrusted");
        const TlsIdentity identity{ folder / (name + ".crt"), folder / (name + ".key") };
        const auto extensions =
            folder.write (name + ".ext", "subjectAltName=" + altName + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        const auto request = folder / (name + ".csr");
        const bool ok =
            openssl ({ "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       identity.key.getFullPathName(), "-out", request.getFullPathName(), "-subj", "/CN=" + name }) &&
            openssl ({ "x509", "-req", "-in", request.getFullPathName(), "-CA", (folder / (authority + ".crt")).getFullPathName(), "-CAkey",
                       (folder / (authority + ".key")).getFullPathName(), "-CAcreateserial", "-days", "2", "-out",
                       identity.certificate.getFullPathName(), "-extfile", extensions.getFullPathName() });
        return ok ? identity : TlsIdentity{};
    }

private:
    bool makeAuthority (const juce::String& name)
    {
        return openssl ({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                          (folder / (name + ".key")).getFullPathName(), "-out", (folder / (name + ".crt")).getFullPathName(), "-days", "2",
                          "-subj", "/CN=Tyvo test " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign" });
    }

    static bool openssl (juce::StringArray arguments)
    {
        arguments.insert (0, "openssl");
        juce::ChildProcess process;
        return process.start (arguments, 0) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    }

    TempFolder folder;
    bool made = false;
};

class DownloadServer
{
public:
    struct Request
    {
        juce::String path, query, userAgent;
        juce::StringArray headers;
    };

    // Plain HTTP, or HTTPS with the identity given.
    explicit DownloadServer (const TlsIdentity& tls = {}) : secure (tls.certificate != juce::File())
    {
        writeRoutes();
        juce::StringArray command{ "python3",    TYVO_TEST_SUPPORT_DIR "/download_server.py",
                                   "--routes",   routesFile().getFullPathName(),
                                   "--log",      logFile().getFullPathName(),
                                   "--lifetime", "300" };
        if (secure)
            command.addArray ({ "--cert", tls.certificate.getFullPathName(), "--key", tls.key.getFullPathName() });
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
        return juce::String (secure ? "https" : "http") + "://127.0.0.1:" + juce::String (port) + "/firmware/";
    }

    // Serves the file at /firmware/<name>; mode "normal", "nolength", "truncate", "stall", "trickle" or
    // "redirect" (to the address the file holds).
    void serve (const juce::String& name, const juce::File& file, const juce::String& mode = "normal", int status = 200)
    {
        routes[name] = { file, mode, status, -1 };
        writeRoutes();
    }
    // Serves that many generated bytes at /firmware/<name>, in one of the modes above.
    void serveBytes (const juce::String& name, juce::int64 length, const juce::String& mode = "normal", int status = 200)
    {
        routes[name] = { {}, mode, status, length };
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
        juce::int64 length; // generated bytes; -1 for the file's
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
            if (route.length >= 0)
                entry->setProperty ("length", route.length);
            else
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

    const bool secure;
    std::map<juce::String, Route> routes;
    juce::ChildProcess process;
    int port = 0;
};
