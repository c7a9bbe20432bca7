// Secure-boot information and the CRC-32 engine.
#include <string>
#include <vector>

#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// A value no driver path writes in these cases, so a field that still holds it after a call shows
// the call left that field alone.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

// Every case starts with an info0 version of 0x102 and the security-features field set to 1; cases
// that need a different chip state change it themselves.
class SecurityInfoTest : public Orvane3Test
{
  protected:
    SecurityInfoTest()
    {
        chip.secureBoot().setInfo0Version(0x00000102u);
        chip.mcuctrl().setSecurityFeatures(1);
    }

    // bSecureBoot starts true and the three words start at the sentinel, so each field the driver
    // fills, and each one it skips, can be told apart.
    mv_hal_security_info_t info{true, kSentinel, kSentinel, kSentinel};
};

TEST_F(SecurityInfoTest, RefusesANullRecord)
{
    EXPECT_EQ(mv_hal_security_get_info(nullptr), MV_HAL_STATUS_INVALID_ARG);
}

TEST_F(SecurityInfoTest, WithoutSecurityFeaturesOnlyTheFlagAndInfoVersionAreFilled)
{
    // With the features field at 0 the call still reports failure, but it fills the secure-boot
    // flag and the info0 version before giving up.
    chip.mcuctrl().setSecurityFeatures(0);
    for (bool secure : {false, true})
    {
        chip.secureBoot().setSecureBootEnabled(secure);
        // The flag is preset to the opposite of the chip's setting, so a match afterwards proves
        // the driver wrote it.
        info = {!secure, kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(mv_hal_security_get_info(&info), MV_HAL_STATUS_FAIL);
        EXPECT_EQ(info.bSecureBoot, secure);
        EXPECT_EQ(info.info0Version, 0x00000102u);
        EXPECT_EQ(info.sblVersion, kSentinel);
        EXPECT_EQ(info.sblVersionAddInfo, kSentinel);
    }
    // The bootloader's version routine is never reached when the features are absent.
    EXPECT_EQ(chip.secureBoot().versionCalls(), 0u);
}

TEST_F(SecurityInfoTest, ABootloaderWithoutItsMagicIsRefused)
{
    // The first word here is not one the driver recognises, although the second is build 0's, so
    // the call fails and sblVersion keeps the sentinel.
    chip.secureBoot().installBuild(0x10002A00u, O3_SBL_BUILD0_WORD1);
    EXPECT_EQ(mv_hal_security_get_info(&info), MV_HAL_STATUS_FAIL);
    EXPECT_EQ(info.sblVersion, kSentinel);
    // Erased flash is no bootloader either.
    chip.flash().eraseAll();
    EXPECT_EQ(mv_hal_security_get_info(&info), MV_HAL_STATUS_FAIL);
    EXPECT_EQ(chip.secureBoot().versionCalls(), 0u);
}

TEST_F(SecurityInfoTest, KnownBuildsAreIdentifiedByTheirFirstWords)
{
    // The row index is the version the driver must report: a build whose first two words match row
    // n gives sblVersion n, additional info 0, and no call into the version routine.
    const uint32_t builds[3][2] = {{O3_SBL_BUILD0_WORD0, O3_SBL_BUILD0_WORD1},
                                   {O3_SBL_BUILD1_WORD0, O3_SBL_BUILD1_WORD1},
                                   {O3_SBL_BUILD2_WORD0, O3_SBL_BUILD2_WORD1}};
    for (uint32_t version = 0; version < 3; version++)
    {
        chip.secureBoot().installBuild(builds[version][0], builds[version][1]);
        info = {false, kSentinel, kSentinel, kSentinel};
        ASSERT_EQ(mv_hal_security_get_info(&info), MV_HAL_STATUS_SUCCESS) << version;
        EXPECT_EQ(info.sblVersion, version);
        EXPECT_EQ(info.sblVersionAddInfo, 0u);
    }
    EXPECT_EQ(chip.secureBoot().versionCalls(), 0u);
}

TEST_F(SecurityInfoTest, LaterBuildsAnswerThroughTheirVersionRoutine)
{
    // A build outside the table is asked through its version routine. The answer 0x00058003 splits
    // into sblVersion 0x58003 & 0x7FFF = 3 and sblVersionAddInfo 0x58003 >> 15 = 0xB.
    chip.secureBoot().installBuild(0xA3003000u, 0x000001D1u);
    chip.secureBoot().setVersionAnswer(0, 0x00058003u);
    ASSERT_EQ(mv_hal_security_get_info(&info), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(info.sblVersion, 3u);          // bits 0..14
    EXPECT_EQ(info.sblVersionAddInfo, 0xBu); // bits 15..31
    EXPECT_EQ(chip.secureBoot().versionCalls(), 1u);

    // A routine that fails has its status passed back.
    chip.secureBoot().setVersionAnswer(0x1234u, 0);
    // The record is refilled with sentinels so that the failing call's effect on it can be seen.
    info = {false, kSentinel, kSentinel, kSentinel};
    // The routine's nonzero status comes back as the call's result unchanged, and sblVersion is
    // not written.
    EXPECT_EQ(mv_hal_security_get_info(&info), 0x1234u);
    EXPECT_EQ(info.sblVersion, kSentinel);
}

// ---- CRC engine ---------------------------------------------------------

class CrcTest : public Orvane3Test
{
  protected:
    // Copies the string's characters without a terminator, so "123456789ABC" gives 12 bytes.
    static std::vector<uint8_t> bytes(const std::string &s) { return {s.begin(), s.end()}; }
    void loadSram(uint32_t address, const std::vector<uint8_t> &data)
    {
        for (std::size_t i = 0; i < data.size(); i++)
        {
            // Each byte goes over the board bus as a one-byte write, so SRAM receives exactly the
            // case's bytes whatever its length.
            board.bus().write(address + static_cast<uint32_t>(i), data[i], 1);
        }
    }
};

TEST_F(CrcTest, MatchesTheUsualCrc32OverFlashAndSram)
{
    struct Case
    {
        std::vector<uint8_t> data;
        uint32_t crc; // the standard CRC-32 of the data
    };
    std::vector<uint8_t> counting(64);
    for (std::size_t i = 0; i < counting.size(); i++)
    {
        counting[i] = static_cast<uint8_t>(i);
    }
    // The empty case checks that a zero-length request succeeds and yields 0.
    const Case cases[] = {
        {bytes("123456789ABC"), 0x2B17826Eu},
        {std::vector<uint8_t>(4, 0), 0x2144DF1Cu},
        {counting, 0x100ECE8Cu},
        {{}, 0x00000000u},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.data.size());
        // The same bytes go to flash at 0x20000 and to SRAM at 0x10001000, so both address spaces
        // must give the same CRC.
        chip.flash().load(0x00020000u, c.data);
        loadSram(0x10001000u, c.data);
        uint32_t crc = kSentinel;
        ASSERT_EQ(mv_hal_crc32(0x00020000u, static_cast<uint32_t>(c.data.size()), &crc),
                  MV_HAL_STATUS_SUCCESS);
        EXPECT_EQ(crc, c.crc);
        crc = kSentinel;
        ASSERT_EQ(mv_hal_crc32(0x10001000u, static_cast<uint32_t>(c.data.size()), &crc),
                  MV_HAL_STATUS_SUCCESS);
        EXPECT_EQ(crc, c.crc);
    }
}

TEST_F(CrcTest, RefusesRequestsTheEngineCannotTake)
{
    uint32_t crc = kSentinel;
    // Six bytes is not a whole number of words and is refused. Eight bytes is refused here only
    // because the output pointer is null.
    EXPECT_EQ(mv_hal_crc32(0x1000, 6, &crc), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(mv_hal_crc32(0x1000, 8, nullptr), MV_HAL_STATUS_INVALID_ARG);
    // One word beyond the length field would come out as a zero-length CRC.
    EXPECT_EQ(mv_hal_crc32(0, MV_HAL_CRC32_MAX_BYTES + 4, &crc), MV_HAL_STATUS_OUT_OF_RANGE);
    // Neither out-of-range length writes the output, and no refused request ever starts the
    // engine.
    EXPECT_EQ(mv_hal_crc32(0, 0x00200000u, &crc), MV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(crc, kSentinel);
    EXPECT_EQ(chip.security().starts(), 0u);

    // Exactly the maximum length is accepted. From address 0 it runs over erased flash, so the
    // result must equal the model's CRC, seeded with 0xFFFFFFFF, of that many 0xFF bytes.
    ASSERT_EQ(mv_hal_crc32(0, MV_HAL_CRC32_MAX_BYTES, &crc), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.security().lastLength(), MV_HAL_CRC32_MAX_BYTES);
    std::vector<uint8_t> erased(MV_HAL_CRC32_MAX_BYTES, 0xFF);
    EXPECT_EQ(crc, sim::orvane3::SecurityModel::crc32(0xFFFFFFFFu, erased.data(), erased.size()));
}

TEST_F(CrcTest, AnEngineThatNeverFinishesTimesOut)
{
    // The engine never leaves busy. The driver then polls until its bound runs out, reports a
    // timeout, leaves crc untouched and leaves the engine still busy.
    chip.security().stallNextStart();
    uint32_t crc = kSentinel;
    // The boot-ROM delay log is cleared so that only this call's polling delays are counted.
    chip.bootrom().clearLog();
    EXPECT_EQ(mv_hal_crc32(0x00020000u, 16, &crc), MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(crc, kSentinel);
    // 100000 polls one microsecond apart, then it gives up.
    EXPECT_EQ(chip.bootrom().delayCalls().size(), 100000u);
    EXPECT_TRUE(chip.security().busy());
}

} // namespace
