// The rows of a remote unit and its modules, from simulated units of every family read through a
// fake transport of each kind.

#include <gtest/gtest.h>

#include "app/rows/RemoteUnitRows.h"
#include "device/unit/CMidiDevice.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"

namespace
{
// The expected contents of one DeviceRecord; kind, unit, mixer and adapter are checked apart
// because they are the same for every row of a case.
struct Row
{
    const char* description;
    uint8_t deviceId, modelCode;
    uint16_t model;
    uint32_t serial;
    uint8_t fwHi, fwLo, pcb;
    uint32_t date;
    uint8_t promSelect, promChoice;
};

// One simulated unit, the transport kind it is read through and the PROM choice passed in. Its
// rows are expected in order, the unit first and then its modules.
struct Case
{
    const char* name;
    sim::UnitProfile profile;
    uint8_t transport;
    uint8_t promChoice;
    std::vector<Row> rows;
};

// Returns a changed copy of a profile, so presets can be varied inline in the case table.
sim::UnitProfile with (sim::UnitProfile p, uint8_t firmwareMinor, uint8_t promSelect)
{
    p.firmwareMinor = firmwareMinor;
    p.promSelect = promSelect;
    return p;
}

// Same pattern for a VM-DIG in slot 4, with the firmware that module reports.
sim::UnitProfile vmDig (sim::UnitProfile p, uint8_t firmware)
{
    p.vmDigInSlot4 = true;
    p.vmDigFirmware = firmware;
    return p;
}

// Each record's kind must equal the transport kind its case uses.
constexpr uint8_t kDriver = 1, kUsb = 2, kNetwork = 3;
constexpr uint32_t kDanteSerial = 0x15185456; // module serial A 0x21, B 5, unit 0x456

TEST (RemoteUnitRows, EveryFamilyAndModule)
{
    using namespace sim;
    // In these cases, module rows carry model 0 except the VC-DANTE with 0x15, and a Vanto's model
    // code is 0 without a module and 0x31 with one. The VC-DANTE row shows minor 2 and date 0x1231
    // for the Vanto reporting 0xFF and for the Orelle 16. It keeps a reported 5, with date 0, for
    // the Vanto and for the Orelle in Quenda mode.
    const Case cases[] = {
        { "Orelle 16 in Quenda mode",
          orelleInQuendaMode (family::Orelle16, 0x14),
          kDriver,
          1,
          { { "Quenda-TB", 0x60, 0x60, 0x6014, 0x60549123, 20, 3, 2, 0x992B, 1, 1 } } },
        { "Orelle 8 with a VC-MADI reporting 23",
          with (withModule (orelle8 (16), module::MadiAlt, 4, 0, 3), 5, 0),
          kUsb,
          1,
          { { "Orelle 8-MADI", 0x27, 0x27, 0x2713, 0x27549123, 16, 0, 2, 0x6913, 1, 1 },
            { "VC-MADI in Orelle 8-MADI", 19, 19, 0, 0x27549123, 4, 0, 3, 0x9806, 1, 1 } } },
        { "Vanto without a module, PROM1 selected",
          vanto (4, 5),
          kUsb,
          1,
          { { "Vanto", 0x31, 0, 0x31, 0x31549123, 5, 0, 4, 0x892A, 0, 1 } } },
        { "Vanto, both PROM bits set",
          with (vanto (3, 5), 0, 0x03),
          kDriver,
          0,
          { { "Vanto", 0x31, 0, 0x31, 0x31549123, 5, 0, 3, 0xCB0E, 1, 0 } } },
        { "Quenda with a VM-DIG in slot 4",
          vmDig (quenda(), 1),
          kDriver,
          1,
          { { "Quenda-TB", 0x60, 0x60, 0x6014, 0x60549123, 3, 12, 1, 0x992B, 1, 1 },
            { "VM-DIG in Module 4 of Quenda", 2, 2, 0, 0, 1, 0, 0, 0x1B26, 1, 1 } } },
        { "Quenda, PROM1 selected, VC-HD and VM-DIG",
          vmDig (with (withModule (quenda(), module::Hd, 9, 0, 2), 12, 0x10), 7),
          kUsb,
          0,
          { { "Unknown! [6018]", 0x60, 0x60, 0x6018, 0x60549123, 3, 12, 1, 0x992B, 0, 0 },
            { "VC-HD in Unknown! [6018]", 24, 24, 0, 0, 9, 12, 2, 0, 1, 1 },
            { "VM-DIG in Module 4 of Quenda", 2, 2, 0, 0, 7, 0, 0, 0, 1, 1 } } },
        { "Orelle 16 VC-DANTE on the network",
          withModule (orelle16 (16), module::Dante, 1, 5, 1),
          kNetwork,
          1,
          { { "Orelle 16-DNT", 0x26, 0x26, 0x2615, 0x26549123, 16, 0, 2, 0x6913, 1, 1 },
            { "VC-DANTE in Orelle 16-DNT", 21, 21, 0x15, kDanteSerial, 1, 2, 1, 0x1231, 1, 1 } } },
        { "Vanto VC-DANTE reporting minor 0xFF",
          withModule (vanto (4, 5), module::Dante, 1, 0xFF, 1),
          kNetwork,
          1,
          { { "Vanto-DNT", 0x31, 0x31, 0x3115, 0x31549123, 5, 0, 4, 0x892A, 0, 1 },
            { "VC-DANTE in Vanto-DNT", 21, 21, 0x15, kDanteSerial, 1, 2, 1, 0x1231, 1, 1 } } },
        { "Vanto VC-DANTE reporting minor 5",
          withModule (vanto (4, 5), module::Dante, 1, 5, 1),
          kNetwork,
          1,
          { { "Vanto-DNT", 0x31, 0x31, 0x3115, 0x31549123, 5, 0, 4, 0x892A, 0, 1 },
            { "VC-DANTE in Vanto-DNT", 21, 21, 0x15, kDanteSerial, 1, 5, 1, 0, 1, 1 } } },
        { "Orelle in Quenda mode keeps its VC-DANTE minor",
          withModule (orelleInQuendaMode (family::Orelle16, 0), module::Dante, 1, 5, 1),
          kNetwork,
          1,
          { { "Quenda-DNT", 0x60, 0x60, 0x6015, 0x60549123, 20, 3, 2, 0x992B, 1, 1 },
            { "VC-DANTE in Quenda-DNT", 21, 21, 0x15, kDanteSerial, 1, 5, 1, 0, 1, 1 } } },
        { "VC-DANTE through the driver gets no row",
          withModule (vanto (4, 5), module::Dante, 1, 5, 1),
          kDriver,
          1,
          { { "Vanto-DNT", 0x31, 0x31, 0x3115, 0x31549123, 5, 0, 4, 0x892A, 0, 1 } } },
    };

    FakeClock clock;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimUnit simUnit (c.profile);
        // The transport gets the case's kind and serves the simulated unit as its only connection,
        // which the unit attaches to as index 0.
        FakeUnitTransport transport (c.transport);
        transport.addConnection (&simUnit);
        CMidiDevice unit;
        ASSERT_TRUE (unit.Attach (&transport, 0));

        // Adapter 3 is passed here, and every row must carry it together with the unit pointer and
        // no mixer.
        const auto rows = makeRemoteUnitRows (unit, 3, c.promChoice);
        // A VC-DANTE read through the driver adds no row, so the count alone catches a missing or
        // extra module row.
        ASSERT_EQ (rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE (i);
            const DeviceRecord& r = *rows[i];
            const Row& e = c.rows[i];
            EXPECT_EQ (r.description, e.description);
            EXPECT_EQ (r.kind, c.transport);
            EXPECT_EQ (r.unit, &unit);
            EXPECT_EQ (r.mixer, nullptr);
            EXPECT_EQ (r.adapter, 3);
            EXPECT_EQ (r.deviceId, e.deviceId);
            EXPECT_EQ (r.modelCode, e.modelCode);
            EXPECT_EQ (r.model, e.model);
            EXPECT_EQ (r.serial, e.serial);
            EXPECT_EQ (r.fwHi, e.fwHi);
            EXPECT_EQ (r.fwLo, e.fwLo);
            EXPECT_EQ (r.pcb, e.pcb);
            EXPECT_EQ (r.firmwareDate, e.date);
            EXPECT_EQ (r.promSelect, e.promSelect);
            EXPECT_EQ (r.promChoice, e.promChoice);
        }
    }
}

TEST (RemoteUnitRows, TheDriverListWithAndWithoutTheVantoThunderboltCard)
{
    // The two lists differ only by 0x3114, present when the flag is true; the order is part of the
    // expectation.
    EXPECT_EQ (remoteScanDeviceIds (true),
               (std::vector<uint16_t>{ 0x0027, 0x2714, 0x0026, 0x2614, 0x0031, 0x3114, 0x3116, 0x0060, 0x6014, 0x6016 }));
    EXPECT_EQ (remoteScanDeviceIds (false),
               (std::vector<uint16_t>{ 0x0027, 0x2714, 0x0026, 0x2614, 0x0031, 0x3116, 0x0060, 0x6014, 0x6016 }));
}
} // namespace
