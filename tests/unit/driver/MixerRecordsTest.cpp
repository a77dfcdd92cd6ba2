// The bytes CMixerAPI puts on the driver socket and what it takes from the answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "device/mixer/CMixerAPI.h"
#include "support/TempFolder.h"
#include "unit/driver/RawDriverSocket.h"

namespace
{
// Each int is cut to its low byte, so records can be written as readable lists.
std::vector<uint8_t> bytes (std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back ((uint8_t) b);
    return v;
}

std::vector<uint8_t> zeros (size_t n)
{
    return std::vector<uint8_t> (n, 0);
}

// Members are built in order: the folder, then the variable pointing the driver directory at it,
// then the socket listening as number 0, so mixer.Open in SetUp finds that socket.
struct MixerOverRawSocket : ::testing::Test
{
    TempFolder folder;
    ScopedEnv env{ "TYVO_DRIVER_DIR", folder.path };
    RawDriverSocket driver{ folder.path, 0 };
    CMixerAPI mixer;

    void SetUp() override
    {
        ASSERT_EQ (mixer.Open(), 0);
    }
};
} // namespace

// Pins each request code to the value the driver expects; a changed definition fails here.
TEST (MixerCodes, MatchTheDriver)
{
    const struct
    {
        DWORD code;
        DWORD expected;
    } table[] = {
        { IOCTL_MIXER_GET_CONTROL, 0x1D4C40 }, { IOCTL_MIXER_SET_CONTROL, 0x1D8C44 },   { IOCTL_MIXER_GET_ADAPTER_INFO, 0x1D8FCC },
        { IOCTL_MIXER_MIDI_OPEN, 0x1D4C80 },   { IOCTL_MIXER_MIDI_CLOSE, 0x1D4C84 },    { IOCTL_MIXER_MIDI_READ, 0x1D4C88 },
        { IOCTL_MIXER_MIDI_WRITE, 0x1D8C8C },  { IOCTL_MIXER_PROGRAM_START, 0x1D8FD8 }, { IOCTL_MIXER_PROGRAM_END, 0x1D8FDC },
    };
    for (const auto& row : table)
        EXPECT_EQ (row.code, row.expected);
}

// Only exact ids have names: 0x2616 is unknown although 0x2614 is known.
TEST (MixerModelNames, EveryListedIdAndUnknown)
{
    const struct
    {
        uint16_t id;
        const char* name;
    } table[] = {
        { 0x0014, "Tyvo VC-TB" }, { 0x0016, "Tyvo VC-TB3" },    { 0x0020, "TyvoDUO-A" },     { 0x0021, "TyvoDUO-B" },
        { 0x0022, "TyvoDUO-C" },  { 0x0023, "Tyvo S24" },       { 0x0024, "Tyvo DX16" },     { 0x0025, "Tyvo DX16-SRC" },
        { 0x0028, "Tyvo DX16e" }, { 0x0029, "Tyvo DX16e-SRC" }, { 0x0030, "Tyvo DX16e-50" }, { 0x0033, "Tyvo R48" },
        { 0x0034, "Tyvo R24" },   { 0x0061, "Tyvo Talun" },     { 0x2614, "Orelle 16" },     { 0x2714, "Orelle 8" },
        { 0x3114, "Vanto-TB" },   { 0x3116, "Vanto-TB3" },      { 0x6014, "Quenda-TB" },     { 0x6016, "Quenda-TB3" },
        { 0x0015, "Unknown!" },   { 0x0000, "Unknown!" },       { 0x0040, "Unknown!" },      { 0x2616, "Unknown!" },
        { 0x1400, "Unknown!" },
    };
    for (const auto& row : table)
        EXPECT_STREQ (CMixerAPI::ModelNameForDeviceId (row.id), row.name) << std::hex << row.id;
}

// One call of each kind, so that every record the mixer writes is checked in order.
TEST_F (MixerOverRawSocket, RequestRecordsAreByteExact)
{
    uint32_t value = 0;
    mixer.GetControl (3, 246, 7, &value);
    mixer.SetControl (1, 158, 0, 0x0C00ABCD);
    mixer.GetAdapterDeviceId (5);
    mixer.MIDIOpen (2);
    const uint8_t sysex[] = { 0xF0, 0x00, 0x01, 0x54, 0xF7 };
    mixer.MIDIWrite (2, sysex, sizeof sysex);
    uint8_t in[16];
    uint32_t received = 0;
    mixer.MIDIRead (2, in, sizeof in, &received);
    mixer.MIDIClose (2);

    // The socket records each request with its code, the output length the caller allowed and the
    // input bytes.
    const auto r = driver.requests();
    ASSERT_EQ (r.size(), 7u);

    // GetControl and SetControl send 20-byte records: 16-bit little-endian channel, control and
    // index, the length 4 at offset 12 and the value at 16, so 0x0C00ABCD goes out as CD AB 00 0C.
    // MIDI records have an 8-byte head and a 2048-byte data field; a read asks for 0x0800 = 2048.
    const struct
    {
        uint32_t code;
        uint32_t outLength;
        std::vector<uint8_t> head;
        size_t size;
    } expected[] = {
        { 0x1D4C40, 20, bytes ({ 3, 0, 0x30, 0, 0x33, 0, 246, 0, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0 }), 20 },
        { 0x1D8C44, 0, bytes ({ 1, 0, 0x30, 0, 0x33, 0, 158, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0xCD, 0xAB, 0x00, 0x0C }), 20 },
        { 0x1D8FCC, 16, bytes ({ 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 16 },
        { 0x1D4C80, 0, bytes ({ 2, 0, 0, 0 }), 4 },
        { 0x1D8C8C, 0, bytes ({ 2, 0, 0, 0, 5, 0, 0, 0, 0xF0, 0x00, 0x01, 0x54, 0xF7, 0 }), 2056 },
        { 0x1D4C88, 2056, bytes ({ 2, 0, 0, 0, 0x00, 0x08, 0, 0 }), 2056 },
        { 0x1D4C84, 0, bytes ({ 2, 0, 0, 0 }), 4 },
    };
    for (size_t i = 0; i < r.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (r[i].code, expected[i].code);
        EXPECT_EQ (r[i].outLength, expected[i].outLength);
        ASSERT_EQ (r[i].input.size(), expected[i].size);
        EXPECT_EQ (std::vector<uint8_t> (r[i].input.begin(), r[i].input.begin() + (long) expected[i].head.size()), expected[i].head);
    }
    // The rest of a MIDI write's data field is zero, and a read's whole data field.
    EXPECT_EQ (std::vector<uint8_t> (r[4].input.begin() + 13, r[4].input.end()), zeros (2056 - 13));
    EXPECT_EQ (std::vector<uint8_t> (r[5].input.begin() + 8, r[5].input.end()), zeros (2048));
}

TEST_F (MixerOverRawSocket, ProgramRequestCarriesTheImageAndEndSendsWhatTheDriverLeft)
{
    // Multiples of 7 make every byte position tell apart in the trailer comparison.
    std::vector<uint8_t> image (300);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 7);

    // The driver echoes the record back, and the start answer changes byte 30, so the test can see
    // that the end request resends the record as the driver left it.
    driver.answerFor = [] (const RawRequest& r)
    {
        RawAnswer a;
        a.output = r.input;
        if (r.code == IOCTL_MIXER_PROGRAM_START)
            a.output[30] = 0x5A; // the driver may write into the record
        return a;
    };
    ASSERT_EQ (mixer.SendProgramRequest (true, 4, 2, image.data(), (uint32_t) image.size()), 0);
    ASSERT_EQ (mixer.SendProgramRequest (false, 0, 0, nullptr, 0), 0);

    const auto r = driver.requests();
    ASSERT_EQ (r.size(), 2u);
    ASSERT_EQ (r[0].input.size(), 40u);
    EXPECT_EQ (r[0].outLength, 40u);
    // Flag 4 and then 2, each as 32-bit little endian.
    EXPECT_EQ (std::vector<uint8_t> (r[0].input.begin(), r[0].input.begin() + 8), bytes ({ 4, 0, 0, 0, 2, 0, 0, 0 }));
    uint64_t address = 0;
    std::memcpy (&address, r[0].input.data() + 8, 8);
    // Bytes 8 to 15 carry the caller's image address as 64 bits.
    EXPECT_EQ (address, (uint64_t) (uintptr_t) image.data());
    // The image length, 300 = 0x012C, in little-endian order.
    EXPECT_EQ (std::vector<uint8_t> (r[0].input.begin() + 16, r[0].input.begin() + 20), bytes ({ 0x2C, 0x01, 0, 0 }));
    EXPECT_EQ (std::vector<uint8_t> (r[0].input.begin() + 20, r[0].input.end()), zeros (20));
    // The image itself follows the record on the socket as a trailer.
    EXPECT_EQ (r[0].trailer, image);

    EXPECT_EQ (r[1].code, IOCTL_MIXER_PROGRAM_END);
    auto expectedEnd = r[0].input;
    expectedEnd[30] = 0x5A;
    // The end request sends the stored start record, including the driver's 0x5A, and no image.
    EXPECT_EQ (r[1].input, expectedEnd);
    EXPECT_TRUE (r[1].trailer.empty());
}

TEST_F (MixerOverRawSocket, StartWithoutAnImageFailsAndLeavesTheStreamInStep)
{
    // A start with a null image and length 100 fails before anything is written to the socket.
    EXPECT_EQ (mixer.SendProgramRequest (true, 0, 1, nullptr, 100), 1);
    uint32_t value = 0;
    EXPECT_EQ (mixer.GetControl (0, 246, 0, &value), 0);
    const auto r = driver.requests();
    // Only the GetControl reached the socket, so the failed start left no half request to throw
    // later answers out of step.
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].code, IOCTL_MIXER_GET_CONTROL);
}

TEST_F (MixerOverRawSocket, FailedRequestsGiveOneAndZeroValues)
{
    // A refusal that still carries a value: the caller must get 0, not the reply's value.
    driver.answerFor = [] (const RawRequest& r)
    {
        RawAnswer a{ false, r.input };
        // Only 20-byte records are control records; byte 16 is their value field.
        if (a.output.size() == 20)
            a.output[16] = 0x5A;
        return a;
    };
    uint32_t value = 0xDEAD;
    EXPECT_EQ (mixer.GetControl (0, 218, 0, &value), 1);
    // On failure the value is set to 0 rather than the 0x5A from the reply.
    EXPECT_EQ (value, 0u);
    EXPECT_EQ (mixer.GetAdapterDeviceId (0), 0);
    char name[80] = "untouched";
    EXPECT_EQ (mixer.GetAdapterName (0, name), 1);
    // A failed name request leaves the caller's buffer as it was.
    EXPECT_STREQ (name, "untouched");

    // A refused open leaves the port closed: the next open asks again, a write sends nothing.
    EXPECT_EQ (mixer.MIDIOpen (1), 1);
    EXPECT_FALSE (mixer.IsMidiOpen (1));
    const size_t before = driver.requests().size();
    EXPECT_EQ (mixer.MIDIOpen (1), 1);
    // A failed open is not remembered as open, so the second open asks the driver again.
    EXPECT_EQ (driver.requests().size(), before + 1);
    const uint8_t b = 0xF8;
    EXPECT_EQ (mixer.MIDIWrite (1, &b, 1), 1);
    // A write to a port that is not open fails without sending anything.
    EXPECT_EQ (driver.requests().size(), before + 1);
    // Closing a port that is not open returns 0 and sends nothing.
    EXPECT_EQ (mixer.MIDIClose (8), 0);
    EXPECT_EQ (driver.requests().size(), before + 1);
}

TEST_F (MixerOverRawSocket, AdapterIdCacheAndNames)
{
    uint16_t id = 0x0028;
    driver.answerFor = [&id] (const RawRequest& r)
    {
        RawAnswer a{ true, r.input };
        if (r.code == IOCTL_MIXER_GET_ADAPTER_INFO)
            std::memcpy (a.output.data() + 4, &id, 2);
        return a;
    };
    char name[80];
    ASSERT_EQ (mixer.GetAdapterName (0, name), 0);
    // The name numbers slots from 1, so slot 0 shows as "1:".
    EXPECT_STREQ (name, "1: Tyvo DX16e");
    EXPECT_EQ (mixer.GetAdapterDeviceId (0), 0x0028);
    id = 0x0061;
    EXPECT_EQ (mixer.GetAdapterDeviceId (0), 0x0028) << "served from the cache";
    ASSERT_EQ (mixer.Open(), 0);
    EXPECT_EQ (mixer.GetAdapterDeviceId (0), 0x0061) << "a new Open reads the card again";

    id = 0;
    const size_t before = driver.requests().size();
    // An id of 0 is not cached, so each call for that slot asks the driver again.
    EXPECT_EQ (mixer.GetAdapterDeviceId (6), 0);
    EXPECT_EQ (mixer.GetAdapterDeviceId (6), 0);
    EXPECT_EQ (driver.requests().size(), before + 2) << "an empty slot is asked every time";

    id = 0x0040;
    ASSERT_EQ (mixer.GetAdapterName (7, name), 0);
    // An unlisted id still gives a name: slot 7 is "8: Unknown!".
    EXPECT_STREQ (name, "8: Unknown!");
}

TEST_F (MixerOverRawSocket, MidiReadNeverCopiesBeyondTheDataField)
{
    uint32_t count = 300;
    // The count goes at offset 4 and the data from offset 8, and the answer is padded to the
    // length the caller allowed so the data field is full.
    driver.answerFor = [&count] (const RawRequest& r)
    {
        RawAnswer a{ true, r.input };
        if (r.code != IOCTL_MIXER_MIDI_READ)
            return a;
        a.output.resize (std::max<size_t> (a.output.size(), r.outLength));
        std::memcpy (a.output.data() + 4, &count, 4);
        for (size_t i = 8; i < a.output.size(); ++i)
            a.output[i] = (uint8_t) i;
        return a;
    };
    ASSERT_EQ (mixer.MIDIOpen (0), 0);
    std::vector<uint8_t> buffer (5000, 0xEE);
    uint32_t received = 99;

    const struct
    {
        uint32_t count;
        uint32_t maximum;
        uint32_t expected;
    } table[] = {
        { 300, 100, 100 },
        { 300, 4096, 300 },
        { 0, 4096, 0 },
        { 100000, 5000, 2048 },
    };
    for (const auto& row : table)
    {
        count = row.count;
        EXPECT_EQ (mixer.MIDIRead (0, buffer.data(), row.maximum, &received), 0);
        EXPECT_EQ (received, row.expected) << row.count << " " << row.maximum;
    }
    // Nothing was written past the 2048 bytes of one data field.
    EXPECT_EQ (buffer[2048], 0xEE);
}

TEST (MixerWithoutDriver, OpenTriesEveryNumberAndFindsTheOneThatExists)
{
    TempFolder folder;
    ScopedEnv env ("TYVO_DRIVER_DIR", folder.path);
    CMixerAPI mixer;
    // With no socket in the folder, Open fails and GetControl fails too, setting the value to 0.
    EXPECT_EQ (mixer.Open(), 1);
    uint32_t value = 7;
    EXPECT_EQ (mixer.GetControl (0, 246, 0, &value), 1);
    EXPECT_EQ (value, 0u);

    // The first number that exists, from 0 up to 7.
    for (int number : { 7, 3 })
    {
        SCOPED_TRACE (number);
        RawDriverSocket driver (folder.path, number);
        EXPECT_EQ (mixer.Open(), 0);
        EXPECT_EQ (mixer.GetControl (0, 246, 0, &value), 0);
        // The socket of the current pass received the GetControl, which shows Open bound to it.
        EXPECT_EQ (driver.requests().size(), 1u);
    }
}

TEST (DriverStandIn, OnlyMixerDeviceNamesOpen)
{
    TempFolder folder;
    ScopedEnv env ("TYVO_DRIVER_DIR", folder.path);
    RawDriverSocket driver (folder.path, 12);

    const struct
    {
        const wchar_t* name;
        bool opens;
    } table[] = {
        { L"\\\\.\\TDMixer12", true }, { L"\\\\.\\TDMixer1", false }, { L"\\\\.\\TDMixer", false },   { L"\\\\.\\TDMixer12/..", false },
        { L"\\\\.\\COM1", false },     { L"TDMixer12", false },       { L"\\\\.\\TDMixer-1", false }, { nullptr, false },
    };
    for (const auto& row : table)
    {
        HANDLE h = CreateFileW (row.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ (h != INVALID_HANDLE_VALUE, row.opens) << (row.name != nullptr ? row.name : L"(null)");
        if (h != INVALID_HANDLE_VALUE)
        {
            EXPECT_TRUE (CloseHandle (h));
        }
    }
    // A call on the invalid handle fails instead of touching any socket.
    EXPECT_FALSE (DeviceIoControl (INVALID_HANDLE_VALUE, IOCTL_MIXER_GET_CONTROL, nullptr, 0, nullptr, 0, nullptr, nullptr));
}

// However the answer's bytes come in, the stand-in takes exactly one answer off the stream: the next
// request is in step, and bytes beyond an answer put the handle out of use.
TEST (DriverStandIn, TakesExactlyOneAnswerHoweverItArrives)
{
    TempFolder folder;
    ScopedEnv env ("TYVO_DRIVER_DIR", folder.path);
    RawDriverSocket driver (folder.path, 0);

    // Bytes count up from 1, so a shift or a cut in the copied answer shows at once.
    const auto counting = [] (size_t n)
    {
        std::vector<uint8_t> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = (uint8_t) (i + 1);
        return v;
    };
    const struct
    {
        const char* what;
        std::vector<size_t> pieces;
        size_t outputLength; // declared and sent; the caller has room for 20
        std::vector<uint8_t> extra;
        DWORD returned; // 0 with ok false: the request failed
        bool ok;
        bool nextInStep;
    } rows[] = {
        { "whole", {}, 20, {}, 20, true, true },
        { "header cut, then the output in two", { 3, 7, 5 }, 20, {}, 20, true, true },
        { "longer than the room: the rest taken off", { 8 }, 40, {}, 20, true, true },
        { "shorter than the room", {}, 4, {}, 4, true, true },
        { "bytes beyond the answer", {}, 4, { 9, 9, 9 }, 0, false, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        HANDLE h = CreateFileW (L"\\\\.\\TDMixer0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE (h, INVALID_HANDLE_VALUE);
        // outputAsIs sends the output with the length given here rather than one fitted to the
        // request, and pieces splits what is written into parts of those sizes.
        driver.answerFor = [&row, &counting] (const RawRequest&)
        {
            RawAnswer a;
            a.output = counting (row.outputLength);
            a.outputAsIs = true;
            a.pieces = row.pieces;
            a.extra = row.extra;
            return a;
        };
        std::vector<uint8_t> out (20, 0xEE), in (20, 0x55);
        DWORD returned = 99;
        // Room for 20 is offered, so a longer answer must have its excess taken off the stream and
        // a shorter one fill only part of out.
        const BOOL ok = DeviceIoControl (h, IOCTL_MIXER_GET_CONTROL, in.data(), 20, out.data(), 20, &returned, nullptr);
        EXPECT_EQ (ok != 0, row.ok);
        EXPECT_EQ (returned, row.returned);
        if (row.ok)
        {
            const auto expected = counting (row.returned);
            EXPECT_TRUE (std::equal (expected.begin(), expected.end(), out.begin()));
        }

        driver.answerFor = nullptr; // the input echoed back
        std::vector<uint8_t> next (20, 0x77), echoed (20, 0);
        // A second request on the same handle checks that the stream is still in step, or, after
        // extra bytes, that the handle stays out of use.
        EXPECT_EQ (DeviceIoControl (h, IOCTL_MIXER_GET_CONTROL, next.data(), 20, echoed.data(), 20, &returned, nullptr) != 0,
                   row.nextInStep);
        if (row.nextInStep)
        {
            EXPECT_EQ (echoed, next);
        }
        EXPECT_TRUE (CloseHandle (h));
    }
}
