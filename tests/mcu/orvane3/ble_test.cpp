// BLE core interface and boot against the virtual BLE core: handles, power,
// transfers, boot and patches on each revision, trims, the clock check and
// the register accesses.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "orvane3_test_support.hpp"
#include "sim/orvane3/ble_model.hpp"
#include "sim/orvane3/ble_patch_reference.hpp"
#include "test_bytes.hpp"

namespace
{
using o3test::Orvane3Test;
using Bytes = std::vector<uint8_t>;

// The on-chip driver's configuration.
constexpr mv_hal_ble_config_t kConfig = {4, 32, 32, 2, 0, 50, true, true, true};

// Clock gate register in the core, as the register log sees it. Each radio-trim write sequence
// below opens with 0xFFFFFFFF written here and closes with 0x1F. A booted core reads 0x1F here
// after a transmit power change.
constexpr uint32_t kClockGate = 0x43000004u;
// Register that gets the radio trim as t * 2 + 1, where t is the low seven bits of information
// word 2. For example, the word 0x18240630 gives t = 0x30 and a write of 0x61.
constexpr uint32_t kRadioTrimReg = 0x52000014u;

// Each test drives the driver's calls inside runFirmware against the chip's simulated BLE core.
// The helpers share `handle`, so open() must run before boot(), booted() or state(). The core's
// logs keep running across calls unless a helper or test clears them.
class BleTest : public Orvane3Test
{
  protected:
    sim::orvane3::BleModel &core() { return chip.ble(); }

    // Opens, powers and configures the interface on `revision`.
    void open(uint32_t revision, const mv_hal_ble_config_t &config = kConfig)
    {
        // The revision is set before any firmware runs, because power-up and boot pick their steps
        // by the revision they read back from the chip.
        chip.mcuctrl().setRevision(revision);
        // An ASSERT inside the lambda returns from the lambda only. A failed initialize therefore
        // skips power and config, and the test's later checks then run against whatever `handle`
        // holds.
        runFirmware(
            [&]
            {
                ASSERT_EQ(mv_hal_ble_initialize(0, &handle), MV_HAL_STATUS_SUCCESS);
                ASSERT_EQ(mv_hal_ble_power_control(handle, MV_HAL_BLE_POWER_ACTIVE),
                          MV_HAL_STATUS_SUCCESS);
                ASSERT_EQ(mv_hal_ble_config(handle, &config), MV_HAL_STATUS_SUCCESS);
            });
    }

    // Boot sends the whole patch set and the clock check, so it gets a five-second simulated
    // bound. `status` is preset to all ones and only changes when mv_hal_ble_boot returns inside
    // the lambda.
    uint32_t boot()
    {
        uint32_t status = 0xFFFFFFFFu;
        runFirmware([&] { status = mv_hal_ble_boot(handle); }, 5 * sim::kNsPerSec);
        return status;
    }

    // A booted core in patched code.
    void booted(uint32_t revision = 0x21)
    {
        // After a successful, patched boot the register log is cleared, so later tests count only
        // their own accesses; the transmit power test, for example, expects exactly six.
        open(revision);
        ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
        ASSERT_TRUE(core().patched());
        core().clearRegisterLog();
    }

    // Reinterprets the opaque handle as the driver's state, so tests can read flags such as bBusy
    // and bPatchComplete, and even set bBusy. It is only meaningful after initialize has filled
    // `handle`.
    mv_hal_ble_state_t &state() { return *static_cast<mv_hal_ble_state_t *>(handle); }

    // Collects, in log order, the values written to one address and skips reads. This lets a test
    // check every write a sequence made there, not just the last one.
    std::vector<uint32_t> registerWrites(uint32_t address)
    {
        std::vector<uint32_t> values;
        for (const sim::orvane3::BleRegisterAccess &a : core().registerLog())
        {
            if (a.write && a.address == address)
            {
                values.push_back(a.value);
            }
        }
        return values;
    }

    void *handle = nullptr;
};

// Reads a golden log from BLE_GOLDEN_DIR one line per entry. An unreadable or missing file gives
// an empty vector, which makes the comparison with the core's patch log fail rather than crash.
std::vector<std::string> goldenLines(const std::string &name)
{
    std::ifstream in(std::string(BLE_GOLDEN_DIR) + "/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
    {
        lines.push_back(line);
    }
    return lines;
}

// Ends every line with a newline, the last one included, so a failed EXPECT_EQ prints both logs as
// whole readable text.
std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
    {
        out += l + "\n";
    }
    return out;
}

// ---- Handles -------------------------------------------------------------------

using BleHandleTest = BleTest;

// There is a single instance. Module 1 is out of range, a null out pointer is an invalid argument,
// and a second initialize while open is an invalid operation. A handle that is freed twice is
// invalid the second time, and initializing again hands back the same pointer.
TEST_F(BleHandleTest, OneInstanceOnModuleZero)
{
    runFirmware(
        [&]
        {
            void *h = nullptr;
            EXPECT_EQ(mv_hal_ble_initialize(1, &h), MV_HAL_STATUS_OUT_OF_RANGE);
            EXPECT_EQ(mv_hal_ble_initialize(0, nullptr), MV_HAL_STATUS_INVALID_ARG);
            EXPECT_EQ(mv_hal_ble_initialize(0, &h), MV_HAL_STATUS_SUCCESS);
            void *again = nullptr;
            EXPECT_EQ(mv_hal_ble_initialize(0, &again), MV_HAL_STATUS_INVALID_OPERATION);
            EXPECT_EQ(mv_hal_ble_deinitialize(h), MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(mv_hal_ble_deinitialize(h), MV_HAL_STATUS_INVALID_HANDLE);
            EXPECT_EQ(mv_hal_ble_initialize(0, &again), MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(again, h);
        });
}

// Checks a null pointer and a pointer to an unrelated int. Every call must reject both without
// side effects: count keeps its preset 7, INTEN stays 0, no power domain is enabled and the core
// records no transfer.
TEST_F(BleHandleTest, EveryCallChecksTheHandleBeforeTouchingAnything)
{
    runFirmware(
        [&]
        {
            int other = 0;
            uint32_t word = 0;
            uint32_t count = 7;
            mv_hal_ble_transfer_t t{};
            mv_hal_ble_patch_t patch{};
            for (void *bad : {static_cast<void *>(nullptr), static_cast<void *>(&other)})
            {
                EXPECT_EQ(mv_hal_ble_power_control(bad, MV_HAL_BLE_POWER_ACTIVE),
                          MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_config(bad, &kConfig), MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_boot(bad), MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_patch_apply(bad, &patch), MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_patch_complete(bad), MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_blocking_transfer(bad, &t), MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_blocking_hci_write(bad, 1, &word, 4),
                          MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_blocking_hci_read(bad, &word, &count),
                          MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_int_enable(bad, 1), MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_EQ(mv_hal_ble_int_clear(bad, 1), MV_HAL_STATUS_INVALID_HANDLE);
                // Time is taken just before the transmit power call, so the check that follows
                // shows a bad handle returns within 10 µs without waiting on any register read
                // from the core.
                const sim::Time t0 = board.clock().now();
                EXPECT_EQ(mv_hal_ble_tx_power_set(bad, 8), MV_HAL_STATUS_INVALID_HANDLE);
                EXPECT_LT(board.clock().now() - t0, 10 * sim::kNsPerUs) << "no wait for an answer";
            }
            EXPECT_EQ(count, 7u);
            EXPECT_EQ(hw_read32(O3_BLEIF_INTEN), 0u);
            EXPECT_EQ(chip.pwrctrl().deviceEnable(), 0u);
        });
    EXPECT_EQ(core().transfers(), 0u);
}

// With a null handle and `false` the call returns the raw status bits. With the handle and `true`
// it returns them masked to the enables, here CMDCMP only. Clearing BLECIRQ through the handle
// clears that raw bit.
TEST_F(BleHandleTest, RawInterruptStatusNeedsNoHandle)
{
    booted();
    runFirmware(
        [&]
        {
            ASSERT_EQ(mv_hal_ble_int_enable(handle, O3_BLEIF_INT_CMDCMP), MV_HAL_STATUS_SUCCESS);
            // Queues an event from the core and then lets simulated time pass, so the core can
            // raise its interrupt before the status is read.
            core().sendToHost(4, {0x0E, 0x04, 0x01, 0x01, 0x10, 0x00});
            mv_hal_flash_delay(16 * 50);
            const uint32_t raw = mv_hal_ble_int_status(nullptr, false);
            EXPECT_NE(raw & O3_BLEIF_INT_BLECIRQ, 0u);
            EXPECT_EQ(mv_hal_ble_int_status(handle, true), raw & O3_BLEIF_INT_CMDCMP);
            EXPECT_EQ(mv_hal_ble_int_clear(handle, O3_BLEIF_INT_BLECIRQ), MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(mv_hal_ble_int_status(nullptr, false) & O3_BLEIF_INT_BLECIRQ, 0u);
        });
}

// ---- Power -------------------------------------------------------------------

using BlePowerTest = BleTest;

// On revision 0x12, power-up sets the PWRST field (bits 8 and up) to 3, writes the revision-12
// clock value and supply enable, and writes the power-up code to WAKE. The core counts exactly one
// power-up and the device status shows the BLE domain.
TEST_F(BlePowerTest, PowerUpBringsTheCoreToItsRomCode)
{
    chip.mcuctrl().setRevision(0x12);
    runFirmware(
        [&]
        {
            ASSERT_EQ(mv_hal_ble_initialize(0, &handle), MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(mv_hal_ble_power_control(handle, MV_HAL_BLE_POWER_ACTIVE),
                      MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(hw_read32(O3_BLEIF_BSTATUS) & O3_BLEIF_BSTATUS_PWRST_MASK, 3u << 8);
            EXPECT_EQ(hw_read32(O3_CLKGEN_MISC), O3_CLKGEN_MISC_REV12_VALUE);
            EXPECT_NE(hw_read32(O3_MCUCTRL_BLE_SUPPLY) & O3_MCUCTRL_BLE_SUPPLY_REV12_EN, 0u);
            EXPECT_EQ(hw_read32(O3_BLEIF_WAKE), O3_BLEIF_WAKE_POWERUP);
        });
    EXPECT_NE(chip.pwrctrl().deviceStatus() & O3_PWRCTRL_DEVPWRSTATUS_BLE, 0u);
    EXPECT_EQ(core().powerUps(), 1u);

    // With the domain on, a second request returns at once.
    const uint32_t feature = chip.mcuctrl().featureEnable();
    // A second request, made with the value 0, must neither wait on hardware nor touch the feature
    // enable, because the domain is already on.
    const sim::Time before = board.clock().now();
    runFirmware([&] { EXPECT_EQ(mv_hal_ble_power_control(handle, 0u), MV_HAL_STATUS_SUCCESS); });
    EXPECT_LT(board.clock().now() - before, 10 * sim::kNsPerUs);
    EXPECT_EQ(chip.mcuctrl().featureEnable(), feature);

    runFirmware(
        [&]
        {
            // The value 2 is refused. Power-off clears the supply enable and BSTATUS, and the core
            // model reaches its Off state.
            EXPECT_EQ(mv_hal_ble_power_control(handle, 2u), MV_HAL_STATUS_INVALID_OPERATION);
            EXPECT_EQ(mv_hal_ble_power_control(handle, MV_HAL_BLE_POWER_OFF),
                      MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(hw_read32(O3_MCUCTRL_BLE_SUPPLY) & O3_MCUCTRL_BLE_SUPPLY_REV12_EN, 0u);
            EXPECT_EQ(hw_read32(O3_BLEIF_BSTATUS), 0u);
        });
    EXPECT_EQ(core().coreState(), sim::orvane3::BleModel::CoreState::Off);
}

// Revision 0x11 writes the whole supply register with its own value. It leaves the clock register
// at the 0 stored beforehand, which shows that the revision-12 clock step is skipped.
TEST_F(BlePowerTest, RevisionElevenWritesItsSupplyValue)
{
    chip.mcuctrl().setRevision(0x11);
    hw_write32(O3_CLKGEN_MISC, 0);
    runFirmware(
        [&]
        {
            ASSERT_EQ(mv_hal_ble_initialize(0, &handle), MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(mv_hal_ble_power_control(handle, MV_HAL_BLE_POWER_ACTIVE),
                      MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(hw_read32(O3_MCUCTRL_BLE_SUPPLY), O3_MCUCTRL_BLE_SUPPLY_REV11_VALUE);
            EXPECT_EQ(hw_read32(O3_CLKGEN_MISC), 0u);
        });
}

// One power-up fault. `name` becomes the test name, `fault` changes the chip before any firmware
// runs, and `expected` is the status that power-on must return.
struct PowerFault
{
    const char *name;
    void (*fault)(sim::orvane3::Chip &);
    uint32_t expected;
};

class BlePowerFaultTest : public BleTest, public ::testing::WithParamInterface<PowerFault>
{
};

// The fault is applied before initialize. The five-second bound lets the driver's timeouts expire
// when the core or controller stays silent.
TEST_P(BlePowerFaultTest, PowerUpFailureNamesItsStep)
{
    GetParam().fault(chip);
    uint32_t status = 0;
    runFirmware(
        [&]
        {
            ASSERT_EQ(mv_hal_ble_initialize(0, &handle), MV_HAL_STATUS_SUCCESS);
            status = mv_hal_ble_power_control(handle, MV_HAL_BLE_POWER_ACTIVE);
        },
        5 * sim::kNsPerSec);
    EXPECT_EQ(status, GetParam().expected);
}

// A denied and a silent feature request both give FEATURE_DISABLED. A domain held off gives
// REGULATOR_FAILED, and a core that keeps its power state gives POWERUP_INCOMPLETE.
INSTANTIATE_TEST_SUITE_P(
    Faults, BlePowerFaultTest,
    ::testing::Values(
        PowerFault{"FeatureDenied",
                   [](sim::orvane3::Chip &c)
                   { c.mcuctrl().setBleAnswer(sim::orvane3::McuctrlModel::Answer::Deny); },
                   MV_HAL_BLE_FEATURE_DISABLED},
        PowerFault{"FeatureSilent",
                   [](sim::orvane3::Chip &c)
                   { c.mcuctrl().setBleAnswer(sim::orvane3::McuctrlModel::Answer::Silent); },
                   MV_HAL_BLE_FEATURE_DISABLED},
        PowerFault{"Regulator",
                   [](sim::orvane3::Chip &c)
                   { c.pwrctrl().holdDomainsOff(O3_PWRCTRL_DEVPWRSTATUS_BLE); },
                   MV_HAL_BLE_REGULATOR_FAILED},
        PowerFault{"PowerState", [](sim::orvane3::Chip &c) { c.ble().holdPowerState(true); },
                   MV_HAL_BLE_POWERUP_INCOMPLETE}),
    [](const ::testing::TestParamInfo<PowerFault> &info) { return std::string(info.param.name); });

// With the BLE domain held on by the power controller, power-off must report SHUTDOWN_FAILED
// instead of success.
TEST_F(BlePowerTest, ADomainThatStaysOnFailsTheShutdown)
{
    open(0x21);
    chip.pwrctrl().holdDomainsOn(O3_PWRCTRL_DEVPWRSTATUS_BLE);
    runFirmware(
        [&] {
            EXPECT_EQ(mv_hal_ble_power_control(handle, MV_HAL_BLE_POWER_OFF),
                      MV_HAL_BLE_SHUTDOWN_FAILED);
        });
}

// ---- Boot ----------------------------------------------------------------------

struct BootCase
{
    uint32_t revision;
    const char *golden;
};

class BleBootTest : public BleTest, public ::testing::WithParamInterface<BootCase>
{
};

// Boots each revision and compares its patch log line by line with that revision's golden file. It
// also checks that no sent patch differed from the reference and that the driver marked the patch
// session complete.
TEST_P(BleBootTest, SendsTheRevisionsPatchSetAsTheGoldenLogShows)
{
    open(GetParam().revision);
    EXPECT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    EXPECT_TRUE(core().patched());
    EXPECT_TRUE(state().bPatchComplete);
    EXPECT_EQ(core().referenceMismatches(), 0u);
    EXPECT_EQ(joined(core().patchLog()), joined(goldenLines(GetParam().golden)));
    // Only the clock check after the restart: trims are erased here.
    ASSERT_FALSE(core().registerLog().empty());
    // The final logged access is the clock check's read. Revision 0x21 reads 0x20006858, and
    // revisions 0x11 and 0x12 read 0x20006054.
    EXPECT_FALSE(core().registerLog().back().write);
    EXPECT_EQ(core().registerLog().back().address,
              GetParam().revision == 0x21 ? 0x20006858u : 0x20006054u);
}

INSTANTIATE_TEST_SUITE_P(Revisions, BleBootTest,
                         ::testing::Values(BootCase{0x11, "ble_boot_rev11.log"},
                                           BootCase{0x12, "ble_boot_rev12.log"},
                                           BootCase{0x21, "ble_boot_rev21.log"}),
                         [](const ::testing::TestParamInfo<BootCase> &info)
                         {
                             // Builds the test name from the revision's two hex digits. For
                             // example, 0x21 / 16 = 2 and 0x21 % 16 = 1, which gives "Rev21".
                             return "Rev" + std::to_string(info.param.revision / 16) +
                                    std::to_string(info.param.revision % 16);
                         });

// On revision 0x12 the parameter block carries values matching kConfig: tag 0x09 gets 2, tag 0x07
// gets 0 in two bytes and tag 0x0C gets 50 low byte first. Because the block is rewritten, its CRC
// no longer matches the reference. It equals a fresh mv_hal_ble_crc16 over the block's own data.
TEST_F(BleTest, RevisionTwelveSendsTheConfiguredParameterValues)
{
    open(0x12);
    ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(core().nvdsValue(0x09), Bytes{2});
    EXPECT_EQ(core().nvdsValue(0x07), (Bytes{0, 0}));
    EXPECT_EQ(core().nvdsValue(0x0C), (Bytes{50, 0}));
    EXPECT_EQ(core().nvdsValue(0x11), Bytes{1});
    EXPECT_EQ(core().nvdsValue(0x20), Bytes{1});
    const sim::orvane3::BleReferencePatch &ref = sim::orvane3::kBleReferenceRevA[2];
    EXPECT_NE(mv_ble_nvds_patch.ui32CRC, ref.crc);
    EXPECT_EQ(mv_ble_nvds_patch.ui32CRC,
              mv_hal_ble_crc16(reinterpret_cast<const uint8_t *>(mv_ble_nvds_patch.pui32Data),
                               mv_ble_nvds_patch.ui32Length));
}

// Revision 0x11 sends the block unchanged: tag 0x07 is F4 01 (500, low byte first), tag 0x09 is 0,
// and the CRC equals the reference CRC.
TEST_F(BleTest, RevisionElevenSendsTheParameterBlockAsGenerated)
{
    open(0x11);
    ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(core().nvdsValue(0x07), (Bytes{0xF4, 0x01}));
    EXPECT_EQ(core().nvdsValue(0x09), Bytes{0});
    EXPECT_EQ(mv_ble_nvds_patch.ui32CRC, sim::orvane3::kBleReferenceRevA[2].crc);
}

// Without default patches, boot still succeeds. The core stays in ROM, the only register access is
// the clock check's read at 0x20006858, and the only write is 8 bytes long.
TEST_F(BleTest, WithoutDefaultPatchesOnlyTheClockIsChecked)
{
    mv_hal_ble_config_t config = kConfig;
    config.bUseDefaultPatches = false;
    open(0x21, config);
    EXPECT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    EXPECT_FALSE(state().bPatchComplete);
    EXPECT_EQ(core().coreState(), sim::orvane3::BleModel::CoreState::Rom);
    ASSERT_EQ(core().registerLog().size(), 1u);
    EXPECT_EQ(core().registerLog()[0].address, 0x20006858u);
    EXPECT_EQ(core().writeLengths(), std::vector<uint32_t>{8u});
}

// 0xFEE8 is the published check value of CRC-16/UMTS for "123456789". An empty input gives 0,
// since the initial value is 0. A single 0x01 byte gives the polynomial 0x8005 itself.
TEST_F(BleTest, CrcIsTheUmtsSixteenBitCrc)
{
    const char *digits = "123456789";
    EXPECT_EQ(mv_hal_ble_crc16(reinterpret_cast<const uint8_t *>(digits), 9), 0xFEE8u);
    EXPECT_EQ(mv_hal_ble_crc16(nullptr, 0), 0u);
    const uint8_t one = 0x01;
    EXPECT_EQ(mv_hal_ble_crc16(&one, 1), 0x8005u);
}

// The 75 words give 300 bytes, sent as 128 + 128 + 44 (300 - 256 = 44). The bus lengths are a
// 6-byte start, data frames of 132, 132 and 48 (each 4 bytes more than its payload) and a 6-byte
// end.
TEST_F(BleTest, ThreeHundredBytesGoAsOneTwentyEightOneTwentyEightFortyFour)
{
    open(0x21);
    core().clearPatchLog();
    uint32_t data[75] = {};
    for (uint32_t i = 0; i < 75; i++)
    {
        data[i] = i * 0x01010101u;
    }
    // The fields are type 0xBB, length 300, a CRC of 0 (replaced on the next line) and the data.
    mv_hal_ble_patch_t patch = {0xBB, 300, 0, data};
    patch.ui32CRC = mv_hal_ble_crc16(reinterpret_cast<const uint8_t *>(data), 300);
    uint32_t status = 1;
    runFirmware([&] { status = mv_hal_ble_patch_apply(handle, &patch); }, sim::kNsPerSec);
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
    const std::vector<std::string> expected = {"BB start 300", "BB data 128", "BB data 128",
                                               "BB data 44"};
    ASSERT_GE(core().patchLog().size(), 5u);
    EXPECT_EQ(std::vector<std::string>(core().patchLog().begin(), core().patchLog().begin() + 4),
              expected);
    EXPECT_EQ(core().writeLengths(), (std::vector<uint32_t>{6, 132, 132, 48, 6}));
}

// A zero-length patch with no data is accepted. It produces only the 6-byte start and the 6-byte
// end, with no data frame between them.
TEST_F(BleTest, AnEmptyPatchSendsStartAndEndOnly)
{
    open(0x21);
    mv_hal_ble_patch_t patch = {0xCC, 0, 0, nullptr};
    uint32_t status = 1;
    runFirmware([&] { status = mv_hal_ble_patch_apply(handle, &patch); });
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(core().writeLengths(), (std::vector<uint32_t>{6, 6}));
}

struct ReplyFaultCase
{
    sim::orvane3::BleModel::ReplyFault fault;
    unsigned nth;
    uint32_t expected;
};

class BleReplyFaultTest : public BleTest, public ::testing::WithParamInterface<ReplyFaultCase>
{
};

// The fault is armed before open, so `nth` counts from the first patch reply of the boot. A failed
// reply must end the boot with the expected status and leave the core unpatched.
TEST_P(BleReplyFaultTest, EndsTheBoot)
{
    core().faultPatchReply(GetParam().nth, GetParam().fault);
    open(0x21);
    EXPECT_EQ(boot(), GetParam().expected);
    EXPECT_FALSE(core().patched());
}

// A bad reply, on the first or the fourth reply, gives FAIL. A missing reply, on the first or the
// sixth, gives NO_HCI_RESPONSE.
INSTANTIATE_TEST_SUITE_P(
    Replies, BleReplyFaultTest,
    ::testing::Values(
        ReplyFaultCase{sim::orvane3::BleModel::ReplyFault::Bad, 0, MV_HAL_STATUS_FAIL},
        ReplyFaultCase{sim::orvane3::BleModel::ReplyFault::Bad, 3, MV_HAL_STATUS_FAIL},
        ReplyFaultCase{sim::orvane3::BleModel::ReplyFault::Missing, 0, MV_HAL_BLE_NO_HCI_RESPONSE},
        ReplyFaultCase{sim::orvane3::BleModel::ReplyFault::Missing, 5,
                       MV_HAL_BLE_NO_HCI_RESPONSE}));

TEST_F(BleTest, ADamagedPatchIsRefusedByItsCrc)
{
    open(0x21);
    // Flipping bit 0 of the CRC makes the core refuse the patch. Its log ends with the received
    // CRC as four uppercase hex digits followed by " bad crc", apply returns FAIL and no patch is
    // counted as taken.
    const uint32_t crc = mv_ble_buffer_patch_b0.ui32CRC;
    mv_ble_buffer_patch_b0.ui32CRC = crc ^ 1u;
    uint32_t status = 0;
    runFirmware([&] { status = mv_hal_ble_patch_apply(handle, &mv_ble_buffer_patch_b0); });
    EXPECT_EQ(status, MV_HAL_STATUS_FAIL);
    EXPECT_EQ(core().patchesTaken(), 0u);
    EXPECT_EQ(
        core().patchLog().back(), "CC end crc " +
                                      [&]
                                      {
                                          // Eight bytes hold the four hex digits and the
                                          // terminator. Only the low 16 bits are printed, because
                                          // the CRC is 16-bit.
                                          char t[8];
                                          std::snprintf(t, sizeof(t), "%04X", (crc ^ 1u) & 0xFFFFu);
                                          return std::string(t);
                                      }() +
                                      " bad crc");
}

// Against patched code, ending the session reads the core's waiting answer in full, so nothing is
// left pending.
TEST_F(BleTest, SessionEndAgainstPatchedCodeTakesTheWaitingPacket)
{
    booted(0x21);
    uint32_t status = 1;
    runFirmware([&] { status = mv_hal_ble_patch_complete(handle); });
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
    EXPECT_TRUE(state().bPatchComplete);
    EXPECT_EQ(core().pendingOutput(), 0u) << "the core's answer was taken whole";
}

// When the core announces a 300-byte packet, ending the session fails with OUT_OF_RANGE. The read
// length test below shows that 257 is already too long.
TEST_F(BleTest, SessionEndRefusesAWaitingPacketLongerThanAnyPacket)
{
    booted(0x21);
    core().announceLength(300);
    uint32_t status = 1;
    runFirmware([&] { status = mv_hal_ble_patch_complete(handle); });
    EXPECT_EQ(status, MV_HAL_STATUS_OUT_OF_RANGE);
}

// ---- Trims and the clock -------------------------------------------------------

TEST_F(BleTest, PatchTrimsFromInformationBlockOne)
{
    // Information word 0 replaces reference bytes 8 to 11 as AA BB CC DD. Reference word 3 keeps
    // its bits outside 0x1F0, is merged with the constant and is sent low byte first as bytes 12
    // to 15.
    const uint8_t *ref = sim::orvane3::kBleReferenceRevA[0].data;
    const uint32_t word3 = testsupport::get32(ref + 12);
    core().setInfo1Word(0, 0xAABBCCDDu);
    core().setInfo1Word(1, 0x12345678u);
    open(0x12);
    ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    const uint32_t expected3 = (word3 & ~0x1F0u) | 0x78563452u;
    Bytes expected = {0xAA, 0xBB, 0xCC, 0xDD};
    for (int i = 0; i < 4; i++)
    {
        expected.push_back(static_cast<uint8_t>(expected3 >> (8 * i)));
    }
    EXPECT_EQ(core().performanceTrimBytes(), expected);
    EXPECT_EQ(core().referenceMismatches(), 0u);
}

// With erased information words on revision 0x21, performance trim bytes 8 to 15 equal the
// reference patch bytes.
TEST_F(BleTest, ErasedTrimWordsLeaveThePatchAsGenerated)
{
    open(0x21);
    ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    const uint8_t *ref = sim::orvane3::kBleReferenceRevB[0].data;
    EXPECT_EQ(core().performanceTrimBytes(), Bytes(ref + 8, ref + 16));
}

struct RadioTrimCase
{
    uint32_t word;
    bool applied;
};

class BleRadioTrimTest : public BleTest, public ::testing::WithParamInterface<RadioTrimCase>
{
};

// When the trim word is out of range, boot makes no register write at all. When it is in range,
// the seven writes come in a fixed order: the gate opens, three radio registers are set,
// 0x20006874 gets t, and the gate goes back to 0x1F.
TEST_P(BleRadioTrimTest, OnlyInItsRange)
{
    const uint32_t word = GetParam().word;
    core().setInfo1Word(2, word);
    open(0x21);
    ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const auto &a : core().registerLog())
    {
        if (a.write)
        {
            writes.emplace_back(a.address, a.value);
        }
    }
    if (!GetParam().applied)
    {
        EXPECT_TRUE(writes.empty());
        return;
    }
    // For 0x18240630, t = 0x30. The trim register then gets 0x30 * 2 + 1 = 0x61, and 0x20006874
    // gets 0x30.
    const uint32_t t = word & 0x7Fu;
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kClockGate, 0xFFFFFFFFu},  {0x52000000u, 0x10u | 0x400u}, {0x45800070u, 0x2u | 0x8u},
        {kRadioTrimReg, t * 2 + 1}, {0x52000008u, 0x1u | 0x8u},    {0x20006874u, t},
        {kClockGate, 0x1Fu}};
    EXPECT_EQ(writes, expected);
}

// Low bytes 0x20, 0x30 and 0x40 are applied, while 0x1F and 0x41 are not. Changing the upper part
// (0x18240020, 0x19240630) also stops the trim.
INSTANTIATE_TEST_SUITE_P(
    Words, BleRadioTrimTest,
    ::testing::Values(RadioTrimCase{0x18240630u, true}, RadioTrimCase{0x18240620u, true},
                      RadioTrimCase{0x18240640u, true}, RadioTrimCase{0x18240641u, false},
                      RadioTrimCase{0x18240020u, false}, RadioTrimCase{0x1824061Fu, false},
                      RadioTrimCase{0x19240630u, false}));

// Revision 0x12 writes the same 0x61 to the trim register. It stores t = 0x30 at 0x20006070
// instead of 0x20006874.
TEST_F(BleTest, RadioTrimOfRevisionTwelveWritesItsTrimWordAndSixtyOne)
{
    core().setInfo1Word(2, 0x18240630u);
    open(0x12);
    ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(registerWrites(kRadioTrimReg), std::vector<uint32_t>{0x61u});
    EXPECT_EQ(registerWrites(0x20006070u), std::vector<uint32_t>{0x30u});
}

// When the read of 0x52000008 goes unanswered, 8 is still written there, where the answered
// sequence writes 0x1 | 0x8 = 9. When 0x52000000 goes unanswered, it gets no write at all.
TEST_F(BleTest, AnUnansweredRadioControlReadStillWritesEight)
{
    core().setInfo1Word(2, 0x18240630u);
    core().leaveReadUnanswered(0x52000008u);
    core().leaveReadUnanswered(0x52000000u);
    open(0x21);
    ASSERT_EQ(boot(), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(registerWrites(0x52000008u), std::vector<uint32_t>{8u});
    EXPECT_TRUE(registerWrites(0x52000000u).empty()) << "nothing written from an unanswered read";
}

struct ClockCase
{
    uint32_t value;
    uint32_t expected;
};

class BleClockTest : public BleTest, public ::testing::WithParamInterface<ClockCase>
{
};

// The core's sleep clock count is set before open, so the clock check at the end of boot measures
// this value.
TEST_P(BleClockTest, CheckBounds)
{
    core().config().sleepClock = GetParam().value;
    open(0x21);
    EXPECT_EQ(boot(), GetParam().expected);
}

// The accepted range is 0x7B00 through 0x8200, inclusive. One step outside it (0x7AFF, 0x8201) or
// a count of 0 gives CLOCK_UNSTABLE.
INSTANTIATE_TEST_SUITE_P(Values, BleClockTest,
                         ::testing::Values(ClockCase{0x8200, MV_HAL_STATUS_SUCCESS},
                                           ClockCase{0x7B00, MV_HAL_STATUS_SUCCESS},
                                           ClockCase{0x8000, MV_HAL_STATUS_SUCCESS},
                                           ClockCase{0x8201, MV_HAL_BLE_32K_CLOCK_UNSTABLE},
                                           ClockCase{0x7AFF, MV_HAL_BLE_32K_CLOCK_UNSTABLE},
                                           ClockCase{0, MV_HAL_BLE_32K_CLOCK_UNSTABLE}));

// Default patches are off, so the clock check is the only exchange. A silent core gives no count,
// and boot reports CLOCK_UNSTABLE. The interrupt enables set before boot, 0x281, are back in place
// afterwards.
TEST_F(BleTest, ASilentCoreFailsTheClockCheckAndKeepsItsInterruptEnables)
{
    mv_hal_ble_config_t config = kConfig;
    config.bUseDefaultPatches = false;
    open(0x21, config);
    hw_write32(O3_BLEIF_INTEN, 0x281u);
    core().setSilent(true);
    EXPECT_EQ(boot(), MV_HAL_BLE_32K_CLOCK_UNSTABLE);
    EXPECT_EQ(hw_read32(O3_BLEIF_INTEN), 0x281u);
}

// ---- Transmit power ------------------------------------------------------------

TEST_F(BleTest, TransmitPowerSetsThePowerWordInSixAccesses)
{
    // The six accesses come in this order: read the gate, open it, read the power word, write
    // 0x52400018, write the power word, and restore the gate. The fourth access carries 15 in bits
    // 16 and up with 8 in the low bits, which gives 0x000F0008.
    booted(0x21);
    uint32_t status = 1;
    runFirmware([&] { status = mv_hal_ble_tx_power_set(handle, 15); });
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(core().registerLog().size(), 6u);
    const std::vector<std::pair<bool, uint32_t>> order = {{false, kClockGate},  {true, kClockGate},
                                                          {false, 0x20006838u}, {true, 0x52400018u},
                                                          {true, 0x20006838u},  {true, kClockGate}};
    for (std::size_t i = 0; i < order.size(); i++)
    {
        EXPECT_EQ(core().registerLog()[i].write, order[i].first) << i;
        EXPECT_EQ(core().registerLog()[i].address, order[i].second) << i;
    }
    EXPECT_EQ(core().registerLog()[3].value, 0x000F0008u);
    EXPECT_EQ(core().txPowerValue(), 15u);
    EXPECT_EQ(core().controller().txPowerDbm(), sim::orvane3::BleModel::txPowerDbmOf(15));
    EXPECT_EQ(core().registerValue(kClockGate), 0x1Fu);
}

struct UnansweredCase
{
    uint32_t unanswered;
    std::vector<uint32_t> writtenTo;
};

class BleTxPowerUnansweredTest : public BleTest,
                                 public ::testing::WithParamInterface<UnansweredCase>
{
};

// The interrupt enables are set to 0x281 before the call and must be restored when the call fails.
// Only the addresses written are compared, so a write built from a value that was never received
// shows up as an extra address.
TEST_P(BleTxPowerUnansweredTest, WritesNothingFromAnUnansweredRead)
{
    booted(0x21);
    core().leaveReadUnanswered(GetParam().unanswered);
    uint32_t status = 0;
    uint32_t inten = 0;
    runFirmware(
        [&]
        {
            mv_hal_ble_int_enable(handle, 0x281u);
            status = mv_hal_ble_tx_power_set(handle, 4);
            inten = hw_read32(O3_BLEIF_INTEN);
        },
        5 * sim::kNsPerSec);
    EXPECT_EQ(status, MV_HAL_BLE_NO_HCI_RESPONSE);
    EXPECT_EQ(inten, 0x281u) << "the core's interrupts come back";
    std::vector<uint32_t> written;
    for (const auto &a : core().registerLog())
    {
        if (a.write)
        {
            written.push_back(a.address);
        }
    }
    EXPECT_EQ(written, GetParam().writtenTo);
}

// If the gate read goes unanswered, the power word is still written, but the gate is not restored
// because its old value was never read. If the power word read goes unanswered, the power word is
// not written and the gate is restored.
INSTANTIATE_TEST_SUITE_P(
    Reads, BleTxPowerUnansweredTest,
    ::testing::Values(UnansweredCase{kClockGate, {kClockGate, 0x52400018u, 0x20006838u}},
                      UnansweredCase{0x20006838u, {kClockGate, 0x52400018u, kClockGate}}));

// A packet of the core's own waiting ahead of a read's answer is not the
// answer: no register gets a value taken from it.
TEST_F(BleTest, AnotherPacketInPlaceOfAReadsAnswerIsNoValue)
{
    // The Hardware Error event is queued before the call, so it arrives where the read's answer is
    // expected. Every gate write must be either the open value or the original, and every power
    // word write must keep the original's upper 24 bits with 4 in the low byte.
    booted(0x21);
    const uint32_t gate = core().registerValue(kClockGate);
    const uint32_t power = core().registerValue(0x20006838u);
    core().sendToHost(4, {0x10, 0x01, 0x00}); // Hardware Error
    uint32_t status = 0;
    runFirmware([&] { status = mv_hal_ble_tx_power_set(handle, 4); }, 5 * sim::kNsPerSec);
    EXPECT_NE(status, MV_HAL_STATUS_SUCCESS);
    for (const uint32_t v : registerWrites(kClockGate))
    {
        EXPECT_TRUE(v == 0xFFFFFFFFu || v == gate) << std::hex << v;
    }
    for (const uint32_t v : registerWrites(0x20006838u))
    {
        EXPECT_EQ(v, (power & 0xFFFFFF00u) | 4u) << std::hex << v;
    }
}

// ---- Transfers ---------------------------------------------------------------------

using BleTransferTest = BleTest;

// A zero length succeeds in both directions without reaching the core.
TEST_F(BleTransferTest, LengthZeroTouchesNothing)
{
    booted();
    const unsigned before = core().transfers();
    runFirmware(
        [&]
        {
            uint32_t word = 0;
            // The braces give the data pointer, three offset bytes, the offset length, the length,
            // the command and a flag.
            mv_hal_ble_transfer_t t{&word, {0, 0, 0}, 0, 0, MV_HAL_BLE_WRITE, false};
            EXPECT_EQ(mv_hal_ble_blocking_transfer(handle, &t), MV_HAL_STATUS_SUCCESS);
            t.ui8Command = MV_HAL_BLE_READ;
            EXPECT_EQ(mv_hal_ble_blocking_transfer(handle, &t), MV_HAL_STATUS_SUCCESS);
        });
    EXPECT_EQ(core().transfers(), before);
}

// Each call here must fail with INVALID_ARG before any bus activity: an offset length of 4, a
// length of 0x1000, a null transfer, and the three bad patches. The transfer count stays
// unchanged.
TEST_F(BleTransferTest, ArgumentsTheCommandWordCannotCarryAreRefused)
{
    booted();
    const unsigned before = core().transfers();
    runFirmware(
        [&]
        {
            uint32_t word = 0;
            mv_hal_ble_transfer_t t{&word, {0, 0, 0}, 4, 4, MV_HAL_BLE_WRITE, false};
            EXPECT_EQ(mv_hal_ble_blocking_transfer(handle, &t), MV_HAL_STATUS_INVALID_ARG);
            t.ui8OffsetLen = 0;
            t.ui16Length = 0x1000;
            EXPECT_EQ(mv_hal_ble_blocking_transfer(handle, &t), MV_HAL_STATUS_INVALID_ARG);
            EXPECT_EQ(mv_hal_ble_blocking_transfer(handle, nullptr), MV_HAL_STATUS_INVALID_ARG);
            // A patch whose length the start packet cannot carry, or with no data.
            static uint32_t big[0x10000 / 4 + 1];
            mv_hal_ble_patch_t patch = {0xBB, 0x10001, 0, big};
            EXPECT_EQ(mv_hal_ble_patch_apply(handle, &patch), MV_HAL_STATUS_INVALID_ARG);
            patch = {0xBB, 16, 0, nullptr};
            EXPECT_EQ(mv_hal_ble_patch_apply(handle, &patch), MV_HAL_STATUS_INVALID_ARG);
            EXPECT_EQ(mv_hal_ble_patch_apply(handle, nullptr), MV_HAL_STATUS_INVALID_ARG);
        });
    EXPECT_EQ(core().transfers(), before);
}

// With no packet waiting, hci_read succeeds with a count of 0 and accepts a null count. A raw read
// transfer reports IRQ_LOW.
TEST_F(BleTransferTest, ReadWithTheRequestLineLowGivesNothing)
{
    booted();
    runFirmware(
        [&]
        {
            uint32_t buffer[64];
            uint32_t count = 99;
            EXPECT_EQ(mv_hal_ble_blocking_hci_read(handle, buffer, &count), MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(mv_hal_ble_blocking_hci_read(handle, buffer, nullptr), MV_HAL_STATUS_SUCCESS);
            mv_hal_ble_transfer_t t{buffer, {0, 0, 0}, 0, 4, MV_HAL_BLE_READ, false};
            EXPECT_EQ(mv_hal_ble_blocking_transfer(handle, &t), MV_HAL_BLE_STATUS_IRQ_LOW);
        });
}

// The 6-byte event comes back as 7 bytes, with the 0x04 indicator in front. Afterwards the bus is
// no longer busy and the core has nothing pending.
TEST_F(BleTransferTest, ReadTakesOnePacketWithItsIndicator)
{
    booted();
    const Bytes event = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    core().sendToHost(4, event);
    runFirmware(
        [&]
        {
            mv_hal_flash_delay(16 * 50);
            uint32_t buffer[64] = {};
            uint32_t count = 0;
            ASSERT_EQ(mv_hal_ble_blocking_hci_read(handle, buffer, &count), MV_HAL_STATUS_SUCCESS);
            ASSERT_EQ(count, 7u);
            const auto *b = reinterpret_cast<const uint8_t *>(buffer);
            EXPECT_EQ(Bytes(b, b + 7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
            EXPECT_FALSE(state().bBusy);
        });
    EXPECT_EQ(core().pendingOutput(), 0u);
}

// The buffer is filled with 0xEE and the count preset to 5. A read refused for an announced length
// of 257 must leave both untouched.
TEST_F(BleTransferTest, ALengthAboveTwoFiftySixIsRefusedWithNothingStored)
{
    booted();
    core().announceLength(257);
    core().sendToHost(4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
    runFirmware(
        [&]
        {
            mv_hal_flash_delay(16 * 50);
            uint32_t buffer[64];
            for (uint32_t &w : buffer)
            {
                w = 0xEEEEEEEEu;
            }
            uint32_t count = 5;
            EXPECT_EQ(mv_hal_ble_blocking_hci_read(handle, buffer, &count),
                      MV_HAL_STATUS_OUT_OF_RANGE);
            EXPECT_EQ(count, 5u);
            for (uint32_t w : buffer)
            {
                ASSERT_EQ(w, 0xEEEEEEEEu);
            }
        });
}

// The word 0x02200C01 holds the bytes 01 0C 20 02, so the core sees opcode 0x200C. Six bytes round
// up to two pushed words. After the write, the wake field is back at release.
TEST_F(BleTransferTest, ASixByteWritePushesTwoWords)
{
    booted();
    const unsigned before = core().wordsPushed();
    runFirmware(
        [&]
        {
            uint32_t packet[2] = {0x02200C01u, 0x00000000u}; // LE Set Scan Enable
            EXPECT_EQ(mv_hal_ble_blocking_hci_write(handle, 0, packet, 6), MV_HAL_STATUS_SUCCESS);
            EXPECT_TRUE(state().bLastPacketWasTX);
            EXPECT_EQ((hw_read32(O3_BLEIF_PWRCMD) & O3_BLEIF_PWRCMD_WAKE_MASK) >> 2,
                      O3_BLEIF_WAKE_RELEASE);
        });
    EXPECT_EQ(core().wordsPushed() - before, 2u);
    EXPECT_EQ(core().writeLengths().back(), 6u);
    EXPECT_EQ(core().commands().back(), 0x200Cu);
}

// With type 1 and three bytes 01 10 00, the type byte travels ahead of the data, and the core
// reads opcode 0x1001.
TEST_F(BleTransferTest, ATypeByteGoesAheadOfTheDataAsOneOffsetByte)
{
    booted();
    runFirmware(
        [&]
        {
            uint32_t packet[1] = {0x00001001u}; // Read Local Version: 01 10 00
            EXPECT_EQ(mv_hal_ble_blocking_hci_write(handle, 1, packet, 3), MV_HAL_STATUS_SUCCESS);
        });
    EXPECT_EQ(core().commands().back(), 0x1001u);
}

// A packet from the core is waiting, so the write gives way within 200 µs with SPI_NOT_READY. It
// drops its wake request, releases wake, restores the enables and frees the bus, and leaves the
// core's packet unread.
TEST_F(BleTransferTest, AWriteYieldsToTheRequestLine)
{
    booted();
    core().sendToHost(4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
    runFirmware(
        [&]
        {
            mv_hal_flash_delay(16 * 50);
            hw_write32(O3_BLEIF_INTEN, 0x281u);
            uint32_t packet[1] = {0x00100101u};
            const sim::Time t0 = board.clock().now();
            EXPECT_EQ(mv_hal_ble_blocking_hci_write(handle, 0, packet, 4),
                      MV_HAL_BLE_STATUS_SPI_NOT_READY);
            EXPECT_LT(board.clock().now() - t0, 200 * sim::kNsPerUs) << "not the full bound";
            EXPECT_EQ(hw_read32(O3_BLEIF_INTEN), 0x281u);
            EXPECT_EQ(hw_read32(O3_BLEIF_WAKE) & O3_BLEIF_WAKE_REQ, 0u);
            EXPECT_EQ((hw_read32(O3_BLEIF_PWRCMD) & O3_BLEIF_PWRCMD_WAKE_MASK) >> 2,
                      O3_BLEIF_WAKE_RELEASE);
            EXPECT_FALSE(state().bBusy);
        });
    EXPECT_GT(core().pendingOutput(), 0u) << "the core's packet is still there";
}

// When the command never completes, the write returns HCI_PACKET_INCOMPLETE and still restores the
// enables and frees the bus. Once the stall ends, the core's late answer must be read before the
// next write succeeds.
TEST_F(BleTransferTest, ACommandThatNeverCompletesFreesTheBus)
{
    booted();
    core().stallCommandComplete(true);
    runFirmware(
        [&]
        {
            hw_write32(O3_BLEIF_INTEN, 0x281u);
            uint32_t packet[1] = {0x00100101u};
            EXPECT_EQ(mv_hal_ble_blocking_hci_write(handle, 0, packet, 4),
                      MV_HAL_BLE_HCI_PACKET_INCOMPLETE);
            EXPECT_FALSE(state().bBusy);
            EXPECT_EQ(hw_read32(O3_BLEIF_INTEN), 0x281u);
        });
    core().stallCommandComplete(false);
    runFirmware(
        [&]
        {
            // The core took the command all the same; its answer goes first.
            mv_hal_flash_delay(16 * 100);
            uint32_t buffer[64];
            uint32_t count = 0;
            EXPECT_EQ(mv_hal_ble_blocking_hci_read(handle, buffer, &count), MV_HAL_STATUS_SUCCESS);
            EXPECT_GT(count, 0u);
            mv_hal_flash_delay(16 * 10);
            uint32_t packet[1] = {0x00100101u};
            EXPECT_EQ(mv_hal_ble_blocking_hci_write(handle, 0, packet, 4), MV_HAL_STATUS_SUCCESS);
        });
}

// When read data stops arriving, the read ends with HCI_PACKET_INCOMPLETE after at most two
// seconds. The count keeps its preset 3, the transfer count returns to 0 and the enables are
// restored.
TEST_F(BleTransferTest, ReadDataThatStopsComingEndsTheReadWithTheBusFree)
{
    booted();
    core().sendToHost(4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
    core().stallReadData(true);
    runFirmware(
        [&]
        {
            mv_hal_flash_delay(16 * 50);
            hw_write32(O3_BLEIF_INTEN, 0x281u);
            uint32_t buffer[64];
            uint32_t count = 3;
            EXPECT_EQ(mv_hal_ble_blocking_hci_read(handle, buffer, &count),
                      MV_HAL_BLE_HCI_PACKET_INCOMPLETE);
            EXPECT_EQ(count, 3u);
            EXPECT_FALSE(state().bBusy);
            EXPECT_EQ(state().ui32TransferCount, 0u);
            EXPECT_EQ(hw_read32(O3_BLEIF_INTEN), 0x281u);
        },
        2 * sim::kNsPerSec);
}

// bBusy is set by hand so the read meets a claimed bus and returns BUS_BUSY. It is cleared again
// so that teardown and later calls are not refused.
TEST_F(BleTransferTest, AReadFindsTheBusClaimed)
{
    booted();
    core().sendToHost(4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
    runFirmware(
        [&]
        {
            mv_hal_flash_delay(16 * 50);
            state().bBusy = true;
            uint32_t buffer[64];
            mv_hal_ble_transfer_t t{buffer, {0, 0, 0}, 0, 2, MV_HAL_BLE_READ, false};
            EXPECT_EQ(mv_hal_ble_blocking_transfer(handle, &t), MV_HAL_BLE_STATUS_BUS_BUSY);
            state().bBusy = false;
        });
}

// Without boot, the core runs ROM code. After the 6-byte start packet, the next write must wait at
// least 3 ms. Its status is ignored, and only the elapsed time is checked.
TEST_F(BleTransferTest, RomWritesWaitThreeMillisecondsAfterAWrite)
{
    open(0x21);
    runFirmware(
        [&]
        {
            uint32_t packet[2] = {};
            auto *p = reinterpret_cast<uint8_t *>(packet);
            const uint8_t start[6] = {0x01, 0xBB, 0xF1, 0x02, 0x00, 0x00};
            std::memcpy(p, start, 6);
            ASSERT_EQ(mv_hal_ble_blocking_hci_write(handle, 0, packet, 6), MV_HAL_STATUS_SUCCESS);
            const sim::Time t0 = board.clock().now();
            // The ROM's reply is still unread: the second write does not wait
            // for it, only for the pause.
            mv_hal_ble_transfer_t t{packet, {0, 0, 0}, 0, 6, MV_HAL_BLE_WRITE, false};
            (void)mv_hal_ble_blocking_transfer(handle, &t);
            EXPECT_GE(board.clock().now() - t0, 3 * sim::kNsPerMs);
        });
}

} // namespace
