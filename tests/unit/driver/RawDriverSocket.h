#pragma once

// A bare driver socket for byte-level tests: it records every request exactly as it arrived and
// answers each with a scripted success flag and output bytes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct RawRequest
{
    uint32_t code = 0;
    uint32_t outLength = 0;
    std::vector<uint8_t> input;   // the record
    std::vector<uint8_t> trailer; // bytes after it (the image of a program start)
};

struct RawAnswer
{
    RawAnswer() = default;
    RawAnswer (bool ok, std::vector<uint8_t> bytes) : success (ok), output (std::move (bytes)) {}

    bool success = true;
    std::vector<uint8_t> output;
    // The output as it is, not cut or padded to the asked length.
    bool outputAsIs = false;
    // The answer's bytes go out in pieces of these sizes, a millisecond apart (the rest in one
    // last piece), then these extra bytes, which belong to no answer.
    std::vector<size_t> pieces;
    std::vector<uint8_t> extra;
};

class RawDriverSocket
{
public:
    // Serves $folder/TDMixer<number>. answerFor decides each reply; by default success with the
    // input echoed back, cut or padded to the asked output length.
    RawDriverSocket (const std::string& folder, int number);
    ~RawDriverSocket();

    std::function<RawAnswer (const RawRequest&)> answerFor;
    std::vector<RawRequest> requests();

private:
    void serve();
    int listenFd = -1;
    std::atomic<int> clientFd{ -1 };
    std::string path;
    std::thread thread;
    std::mutex lock;
    std::vector<RawRequest> received;
};
