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
    bool success = true;
    std::vector<uint8_t> output;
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
    std::atomic<int> clientFd { -1 };
    std::string path;
    std::thread thread;
    std::mutex lock;
    std::vector<RawRequest> received;
};
