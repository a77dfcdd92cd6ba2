// For the programs that reach the system's DNS-SD daemon through its client library, built with
// ThreadSanitizer: the message bus library below that client takes two of its own locks in either
// order on our one discovery thread (starting one query, ending another). Those locks are its own
// business and none of our code holds a lock across the calls, so only that library's lock order
// is left out of the reports.

extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:libdbus-1.so.3\n";
}
