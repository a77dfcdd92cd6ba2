#pragma once

// The update start's and status display's outside world for in-process tests: boxes are recorded
// and answered by the test, the programming thread is a stand-in that never runs a routine (the
// test sets its status), and a quit is recorded. Installed for the object's lifetime.

#include <functional>
#include <memory>
#include <vector>

#include "app/update/UpdateHooks.h"

class StandInProgrammingThread final : public ProgrammingThread
{
public:
    explicit StandInProgrammingThread (DeviceRow* row) : ProgrammingThread (row, NotStarted{}) {}
    void run() override {}
};

struct RecordingUpdateHooks
{
    RecordingUpdateHooks()
    {
        UpdateHooks hooks;
        hooks.warning = [this] (const juce::String& title, const juce::String& text) { shown (title, text); };
        hooks.confirm = [this] (const juce::String& title, const juce::String& text, const juce::String& okButton)
        {
            shown (title, text);
            okButtons.push_back (okButton);
            return answerOk;
        };
        hooks.makeThread = [this] (DeviceRow* row) -> std::unique_ptr<ProgrammingThread>
        {
            threadsFor.push_back (row);
            auto thread = std::make_unique<StandInProgrammingThread> (row);
            lastThread = thread.get();
            return thread;
        };
        hooks.quit = [this] (int exitCode) { exitCodes.push_back (exitCode); };
        setUpdateHooks (std::move (hooks));
    }
    ~RecordingUpdateHooks()
    {
        setUpdateHooks ({});
    }

    RecordingUpdateHooks (const RecordingUpdateHooks&) = delete;
    RecordingUpdateHooks& operator= (const RecordingUpdateHooks&) = delete;

    void shown (const juce::String& title, const juce::String& text)
    {
        boxes.push_back (title);
        texts.push_back (text);
        if (onBox)
            onBox (title, text);
    }

    bool answerOk = true;
    std::function<void (const juce::String& title, const juce::String& text)> onBox; // while the box "is open"
    std::vector<juce::String> boxes;                                                 // titles, in the order shown
    std::vector<juce::String> texts;
    std::vector<juce::String> okButtons; // of the question boxes, in the order asked
    std::vector<DeviceRow*> threadsFor;
    ProgrammingThread* lastThread = nullptr; // owned by the main component
    std::vector<int> exitCodes;
};
