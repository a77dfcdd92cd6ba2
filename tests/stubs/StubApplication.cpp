// Stands in for the application where a test installs or starts one: it writes the folder it was
// started in, its arguments and its process id to the file $TYVO_STUB_MARKER, and ends. The file
// appears complete or not at all.
//   folder=<working folder>
//   arguments=<count>
//   argument=<each>
//   pid=<process id>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    const char* marker = std::getenv ("TYVO_STUB_MARKER");
    if (marker == nullptr)
        return 2;

    char folder[4096];
    if (::getcwd (folder, sizeof (folder)) == nullptr)
        return 3;

    const std::string partial = std::string (marker) + ".partial";
    FILE* out = std::fopen (partial.c_str(), "w");
    if (out == nullptr)
        return 4;
    std::fprintf (out, "folder=%s\narguments=%d\n", folder, argc - 1);
    for (int i = 1; i < argc; ++i)
        std::fprintf (out, "argument=%s\n", argv[i]);
    std::fprintf (out, "pid=%d\n", (int) ::getpid());
    const bool written = std::fclose (out) == 0;
    return written && std::rename (partial.c_str(), marker) == 0 ? 0 : 5;
}
