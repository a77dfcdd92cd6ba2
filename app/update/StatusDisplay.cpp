// The programming status display, run by the timer while a programming thread exists: the row's
// button shows the stage and its bar the progress, the log records each new stage, and a final
// status closes the row, deletes the thread and ends an automatic update with an exit code that
// says how it went. A unit that programs itself gets a time limit for its image's size, after which
// the run ends as failed.

#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/MainComponent.h"
#include "app/update/UpdateHooks.h"
#include "platform/clock/MillisecondClock.h"
#include "device/ProcessGlobals.h"
#include "device/sysex/UnitRegisters.h"
#include "device/unit/CMidiDevice.h"

namespace
{
// The programming-state numbering of the remote units and the Talun; 6 ends the run.
constexpr uint8_t PROG_MODE_DONE = 6;
const char* const remoteStageTexts[PROG_MODE_DONE] = { "Waiting...", "Downloading...", "Erasing...",
                                                       "Erasing...", "Programming...", "Verify..." };
// The cards' MISTAT programming state, 0-3.
const char* cardStageText (uint8_t state)
{
    static const char* const texts[] = { "Waiting...", "Erasing...", "Programming...", "Verify..." };
    return state < 4 ? texts[state] : "";
}

// Any device error ends the run as a failure.
constexpr uint8_t kRunFailed = 4;

// A test may shorten the limit of a unit's own programming (a decimal number of milliseconds); the
// setting is read once, when the program starts.
std::optional<uint32_t> readSelfProgrammingLimitSetting()
{
    const char* text = std::getenv ("TYVO_SELF_PROGRAMMING_LIMIT_MS");
    if (text == nullptr || *text == 0 || std::strlen (text) > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (const char* c = text; *c != 0; ++c)
    {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        value = value * 10 + (uint64_t) (*c - '0');
    }
    if (value == 0 || value > INT32_MAX)
        return std::nullopt;
    return (uint32_t) value;
}

const std::optional<uint32_t> selfProgrammingLimitSetting = readSelfProgrammingLimitSetting();

uint32_t selfProgrammingLimitMs (uint32_t imageSize)
{
    return selfProgrammingLimitSetting.value_or (ProgrammingThread::SelfProgrammingLimitMs (imageSize));
}

// A device that programs itself and goes on answering but never reports done must not hold the row
// for ever: true once its programming has run past the limit, counted from the first look at it.
bool selfProgrammingOverdue (ProgrammingThread& thread, uint32_t imageSize, uint8_t state, uint8_t error, const char* who)
{
    const uint32_t now = tyvoMillis();
    if (! thread.m_bSelfProgrammingSeen)
    {
        thread.m_bSelfProgrammingSeen = true;
        thread.m_nSelfProgrammingSince = now;
    }
    const uint32_t limit = selfProgrammingLimitMs (imageSize);
    if (state == PROG_MODE_DONE || error != 0 || now - thread.m_nSelfProgrammingSince <= limit)
        return false;
    logIfOpen (juce::String (who) + " did not finish programming within " + juce::String (limit) + " ms.");
    return true;
}
} // namespace

void MainComponent::closeRun (DeviceRow* row, const juce::String& buttonText)
{
    row->progressBar->setVisible (false);
    row->actionButton->setButtonText (buttonText);
    row->actionButton->setEnabled (false);
    row->done = true;
    // Cleared before the delete: a box shown after this may run further ticks.
    auto ended = std::move (programmingThread);
    ended.reset();
}

void MainComponent::showRemoteStage (DeviceRow* row, uint8_t state, uint8_t progress, uint8_t error, const char* errorLine)
{
    const bool stateChanged = state != lastShownState;
    const bool progressChanged = progress != lastShownProgress;
    lastShownState = state;
    lastShownProgress = progress;

    if (error != 0)
    {
        logIfOpen (errorLine);
        state = PROG_MODE_DONE;
    }
    else if (state > PROG_MODE_DONE)
    {
        return;
    }

    if (state < PROG_MODE_DONE)
    {
        if (stateChanged)
        {
            row->actionButton->setButtonText (remoteStageTexts[state]);
            logIfOpen (remoteStageTexts[state]);
        }
        // A new stage shows its own progress even when the number is the one a stage without a
        // bar ("Waiting...") left: else the bar would keep the last stage's value.
        if (state >= 1 && (progressChanged || stateChanged))
            row->progress = progress / 100.0;
        return;
    }

    logIfOpen (error != 0 ? "Firmware Update Failed." : "Firmware Update Complete.");
    closeRun (row, error != 0 ? "Error" : "Complete");
    endAutoUpdate (row, error == 0, "PROG_MODE_DONE: AUTOUPDATE closing application.");
}

void MainComponent::UpdateOLStatus (DeviceRow* row)
{
    auto& thread = *programmingThread;
    uint8_t state = 0, progress = 0, error = 0;
    switch (thread.m_nStatus.load())
    {
        case PROGRAMSTATUS_ERASING:
            state = 3;
            progress = thread.m_nProgress;
            break;
        case PROGRAMSTATUS_DOWNLOADING:
            state = 1;
            progress = thread.m_nProgress;
            break;
        case PROGRAMSTATUS_VERIFYING:
            state = 5;
            progress = thread.m_nProgress;
            break;
        case PROGRAMSTATUS_COMPLETE: state = PROG_MODE_DONE; break;
        case PROGRAMSTATUS_ERROR_TIMEOUT:
        case PROGRAMSTATUS_ERROR_FAILURE: error = kRunFailed; break;

        case PROGRAMSTATUS_PROGRAMMING:
        {
            // The unit programs itself and reports through its registers; this display drives its
            // polling, and a unit that stops answering ends the run instead of holding it for ever.
            auto& unit = *row->unit;
            if (! unit.PollService())
            {
                logIfOpen ("UpdateOLStatus: the unit stopped answering.");
                error = kRunFailed;
                break;
            }
            state = unit.m_aRegisters[sysex::kRegProgramState];
            progress = unit.m_aRegisters[sysex::kRegProgramProgress];
            error = unit.m_aRegisters[sysex::kRegProgramError];

            if (selfProgrammingOverdue (thread, row->imageSize, state, error, "UpdateOLStatus: the unit"))
                error = kRunFailed;
            break;
        }

        default: break;
    }
    showRemoteStage (row, state, progress, error, "UpdateOLStatus: Error Updating Firmware.");
}

void MainComponent::UpdateTalunStatus (DeviceRow* row)
{
    uint8_t state = 0, progress = 0, error = 0;
    programmingThread->TalunGetProgrammingStatus (state, progress, error);
    if (programmingThread->m_nStatus.load() == PROGRAMSTATUS_PROGRAMMING &&
        selfProgrammingOverdue (*programmingThread, row->imageSize, state, error, "UpdateTalunStatus: the card"))
        error = kRunFailed;
    showRemoteStage (row, state, progress, error, "UpdateTalunStatus: Error Updating Firmware.");
}

void MainComponent::UpdatePCIeStatus (DeviceRow* row)
{
    switch (programmingThread->m_nStatus.load())
    {
        case PROGRAMSTATUS_PROGRAMMING:
        {
            const uint8_t state = row->pcieState;
            if (state != lastShownState)
            {
                lastShownState = state;
                row->actionButton->setButtonText (cardStageText (state));
                logIfOpen (cardStageText (state));
            }
            const uint8_t progress = row->pcieProgress;
            if (progress != lastShownProgress)
            {
                lastShownProgress = progress;
                // The last step shows as not quite full: the card still verifies.
                row->progress = progress == 7 ? 0.9999 : progress / 7.0;
            }
            break;
        }

        case PROGRAMSTATUS_COMPLETE:
            logIfOpen ("Complete");
            closeRun (row, "Complete");
            endAutoUpdate (row, true, "PROGRAMSTATUS_COMPLETE: AUTOUPDATE closing application.");
            break;

        case PROGRAMSTATUS_ERROR_RESTART:
            closeRun (row, "Restart");
            reportFailure (row, "EEPROM Programming Failure",
                           "The selected audio adapter has either already been programmed or cannot be programmed at this "
                           "time.\n\nPlease power off the audio adapter after firmware programming to complete the "
                           "programming process.",
                           {});
            break;

        case PROGRAMSTATUS_ERROR_TIMEOUT:
            closeRun (row, "Timeout");
            reportFailure (row, "Timeout", "Updating the Firmware FAILED!",
                           "Timeout programming firmware! Last state: [" + juce::String (cardStageText (lastShownState)) +
                               "] Last progress: [" + juce::String (lastShownProgress) + "]");
            break;

        case PROGRAMSTATUS_ERROR_FAILURE:
            closeRun (row, "Error");
            reportFailure (row, "EEPROM Programming Failure", "Updating the Firmware FAILED!", "EEPROM Programming Failure");
            break;

        default: break;
    }
}

void MainComponent::reportFailure (DeviceRow* row, const juce::String& title, const juce::String& text, const juce::String& logText)
{
    logIfOpen (logText.isEmpty() ? text : logText);
    // Nobody is there to close a box in an automatic update: it ends, and says it failed.
    if (row->autoUpdate)
        endAutoUpdate (row, false, nullptr);
    else
        showUpdateWarning (title, text);
}
