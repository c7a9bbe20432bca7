// OTA descriptor list for the secure bootloader, over the flash model.
#include <vector>

#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// Program key passed to every init and add; the erase and program failure tests flip its low bit
// to get a wrong key.
constexpr uint32_t kKey = O3_FLASH_PROGRAM_KEY;
// Worked numbers: 0x000FE000 >> 19 is instance 1, and (0x000FE000 >> 13) & 0x3F is page 63, the
// top 8 KB page of the second 512 KB instance.
constexpr uint32_t kList = 0x000FE000u; // last page of a 1 MB part
// Start of instance 1; the tests place images at kImageBase + i * 0x2000, one 8 KB page apart.
constexpr uint32_t kImageBase = 0x00080000u;
// Sentinel kept in the OTA pointer register, so a refused or failed init can be shown to leave it
// untouched.
constexpr uint32_t kPointerBefore = 0x12345670u;

class SecureOtaTest : public Orvane3Test
{
  protected:
    // Each test starts with VTOR at 0xC000 and the sentinel pointer; the table test below resets
    // both per case.
    SecureOtaTest()
    {
        hw_write32(CM4_SCB_VTOR, 0xC000u); // an image running above the bootloader
        hw_write32(O3_MCUCTRL_OTA_POINTER, kPointerBefore);
    }

    uint32_t pointer() { return hw_read32(O3_MCUCTRL_OTA_POINTER); }
    sim::orvane3::FlashModel &flash() { return chip.flash(); }
};

// For each case the flash size, VTOR and pointer are set, a non-erased word is planted at the
// target, and init must either erase exactly that page or touch nothing at all.
TEST_F(SecureOtaTest, InitRefusesPagesItMustNotErase)
{
    struct Case
    {
        const char *what;
        uint32_t flashField; // part number flash size field: 5 = 512 KB, 6 = 1 MB
        uint32_t vtor;
        uint32_t address;
        uint32_t status;
    };
    // With VTOR at 0xC000 every page up to 0x7E000 is refused while 0x80000 is accepted, so the
    // running image is protected up to the end of its 512 KB instance; VTOR outside flash lifts
    // that limit.
    const Case cases[] = {
        {"beyond a 512 KB part", 5, 0xC000, 0x00082000u, MV_HAL_STATUS_INVALID_ARG},
        {"not 8 KB-aligned", 6, 0xC000, 0x00041000u, MV_HAL_STATUS_INVALID_ARG},
        {"end of flash", 6, 0xC000, 0x00100000u, MV_HAL_STATUS_INVALID_ARG},
        {"bootloader's first page", 6, 0xC000, 0x00000000u, MV_HAL_STATUS_INVALID_ARG},
        {"bootloader's last page", 6, 0xC000, 0x0000A000u, MV_HAL_STATUS_INVALID_ARG},
        {"the image's vector table", 6, 0xC000, 0x0000C000u, MV_HAL_STATUS_INVALID_ARG},
        {"inside the image", 6, 0xC000, 0x00040000u, MV_HAL_STATUS_INVALID_ARG},
        {"image's last page", 6, 0xC000, 0x0007E000u, MV_HAL_STATUS_INVALID_ARG},
        {"rest of the image's instance", 6, 0x80000, 0x000FE000u, MV_HAL_STATUS_INVALID_ARG},
        {"below an image in instance 1", 6, 0x80000, 0x0007E000u, MV_HAL_STATUS_SUCCESS},
        {"first page of instance 1", 6, 0xC000, 0x00080000u, MV_HAL_STATUS_SUCCESS},
        {"last page", 6, 0xC000, kList, MV_HAL_STATUS_SUCCESS},
        {"not running from flash", 6, 0x2FF00000u, 0x00040000u, MV_HAL_STATUS_SUCCESS},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The flash size field goes into bits 20 and up; 6 gives 0x0B640001.
        chip.mcuctrl().setPartNumber((c.flashField << 20) | 0x0B040001u);
        hw_write32(CM4_SCB_VTOR, c.vtor);
        hw_write32(O3_MCUCTRL_OTA_POINTER, kPointerBefore);
        // The planted word only reads 0xFFFFFFFF after a real erase.
        flash().loadWord(c.address, 0x0BADF00Du);
        // Clears earlier cases' erases and programs so the log counts only this call.
        flash().clearLogs();

        EXPECT_EQ(mv_hal_ota_init(kKey, c.address), c.status);
        if (c.status == MV_HAL_STATUS_SUCCESS)
        {
            // Flash is addressed as 512 KB instances of 64 pages of 8 KB: for kList this is
            // instance 1, page 63.
            ASSERT_EQ(flash().eraseLog().size(), 1u);
            EXPECT_EQ(flash().eraseLog()[0].instance, c.address >> 19);
            EXPECT_EQ(flash().eraseLog()[0].page, (c.address >> 13) & 0x3Fu);
            EXPECT_EQ(flash().word(c.address), 0xFFFFFFFFu);
            // On success the pointer holds the list address alone, without VALID or SBL bits.
            EXPECT_EQ(pointer(), c.address);
        }
        else
        {
            EXPECT_TRUE(flash().eraseLog().empty());
            EXPECT_EQ(pointer(), kPointerBefore);
            // A refused init leaves no list, so add must refuse rather than program at a stale
            // address.
            EXPECT_EQ(mv_hal_ota_add(kKey, 0, kImageBase), MV_HAL_STATUS_INVALID_OPERATION);
            EXPECT_TRUE(flash().programLog().empty());
        }
    }
}

// The list holds eight entries followed by an erased end marker. The first add sets VALID, and the
// SBL flag stays set once any entry carries the bootloader magic.
TEST_F(SecureOtaTest, EightImagesAndNoMore)
{
    ASSERT_EQ(mv_hal_ota_init(kKey, kList), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_ota_add(kKey, 0x00, kImageBase), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(pointer(), kList | O3_OTA_POINTER_VALID); // not a bootloader image
    for (uint32_t i = 1; i < 8; i++)
    {
        // Only the fourth image carries the bootloader magic; the later 0x5A entries must not
        // clear the SBL flag.
        const uint8_t magic = i == 3 ? O3_SBL_IMAGE_MAGIC : 0x5A;
        ASSERT_EQ(mv_hal_ota_add(kKey, magic, kImageBase + i * 0x2000u), MV_HAL_STATUS_SUCCESS)
            << i;
    }
    EXPECT_EQ(pointer(), kList | O3_OTA_POINTER_VALID | O3_OTA_POINTER_SBL);
    flash().clearLogs();
    // A ninth add is refused before any program, so the erased word after the eighth entry stays
    // in place.
    EXPECT_EQ(mv_hal_ota_add(kKey, 0, kImageBase + 0x20000u), MV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_TRUE(flash().programLog().empty());
    // kList + 32 is eight 4-byte entries past the list start.
    EXPECT_EQ(flash().word(kList + 32), 0xFFFFFFFFu); // the end marker stays

    // What the bootloader finds at the next reset.
    const auto request = chip.secureBoot().otaRequest();
    EXPECT_TRUE(request.pending);
    EXPECT_TRUE(request.bootloaderImage);
    EXPECT_EQ(request.list, kList);
    ASSERT_EQ(request.entries.size(), 8u);
    for (uint32_t i = 0; i < 8; i++)
    {
        // Each stored entry is the image address with the low two status bits set to 3.
        EXPECT_EQ(request.entries[i], (kImageBase + i * 0x2000u) | 3u);
    }
}

// 0x81000 is off an 8 KB page, 0x80004 is off a word page boundary, 0x100000 is the end of a 1 MB
// part and 0xFFFFE000 is far outside it; none may be programmed.
TEST_F(SecureOtaTest, AddRefusesImageAddressesOutsideTheFlashOrOffAPage)
{
    ASSERT_EQ(mv_hal_ota_init(kKey, kList), MV_HAL_STATUS_SUCCESS);
    flash().clearLogs();
    for (uint32_t address : {0x00081000u, 0x00080004u, 0x00100000u, 0xFFFFE000u})
    {
        EXPECT_EQ(mv_hal_ota_add(kKey, 0, address), MV_HAL_STATUS_INVALID_ARG) << address;
    }
    EXPECT_TRUE(flash().programLog().empty());
    // With no accepted add, the pointer keeps the bare list address without VALID.
    EXPECT_EQ(pointer(), kList);
}

TEST_F(SecureOtaTest, StatusReadsWithAndWithoutTheTerminator)
{
    ASSERT_EQ(mv_hal_ota_init(kKey, kList), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_ota_add(kKey, 0, 0x00090000u), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_ota_add(kKey, 0, 0x000A0000u), MV_HAL_STATUS_SUCCESS);
    // The list is read back through a pointer to its flash address.
    const auto *list = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(kList));

    mv_hal_ota_status_t status[4];
    // Slots the call never writes keep this pattern, showing where copying stopped.
    const mv_hal_ota_status_t untouched = {0xDDDDDDDDu, 0xDD};
    std::fill(std::begin(status), std::end(status), untouched);
    // With room for four, the two entries and then the terminator are copied, and copying stops at
    // the terminator.
    ASSERT_EQ(mv_hal_get_ota_status(list, 4, status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status[0].pImage, 0x00090000u);
    EXPECT_EQ(status[0].status, 3u);
    EXPECT_EQ(status[1].pImage, 0x000A0000u);
    EXPECT_EQ(status[2].pImage, 0xFFFFFFFFu); // terminator
    EXPECT_EQ(status[3].pImage, untouched.pImage);

    std::fill(std::begin(status), std::end(status), untouched);
    // With room for one, only the first entry is copied; the terminator is not appended.
    ASSERT_EQ(mv_hal_get_ota_status(list, 1, status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status[0].pImage, 0x00090000u);
    EXPECT_EQ(status[1].pImage, untouched.pImage); // no terminator

    std::fill(std::begin(status), std::end(status), untouched);
    ASSERT_EQ(mv_hal_get_ota_status(list, 0, status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status[0].pImage, untouched.pImage);
    // A null output array is refused.
    EXPECT_EQ(mv_hal_get_ota_status(list, 2, nullptr), MV_HAL_STATUS_INVALID_ARG);

    // The bootloader rewrites the status bits; they are reported as they are.
    flash().loadWord(0x000C0000u, 0x00020001u);
    flash().loadWord(0x000C0004u, 0x00040002u);
    flash().loadWord(0x000C0008u, 0xFFFFFFFFu);
    const auto *other = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(0x000C0000u));
    ASSERT_EQ(mv_hal_get_ota_status(other, 4, status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status[0].pImage, 0x00020000u);
    EXPECT_EQ(status[0].status, 1u);
    EXPECT_EQ(status[1].pImage, 0x00040000u);
    EXPECT_EQ(status[1].status, 2u);
    EXPECT_EQ(status[2].pImage, 0xFFFFFFFFu);
}

TEST_F(SecureOtaTest, AddNeedsASuccessfulInit)
{
    // Without a list the next word would be the bootloader's first.
    const uint32_t bootloaderWord = flash().word(0);
    // With no init in this fixture, add refuses and neither flash word 0 nor the pointer changes.
    EXPECT_EQ(mv_hal_ota_add(kKey, 0, kImageBase), MV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_TRUE(flash().programLog().empty());
    EXPECT_EQ(flash().word(0), bootloaderWord);
    EXPECT_EQ(pointer(), kPointerBefore);

    // A refused init after a good one leaves no list either.
    ASSERT_EQ(mv_hal_ota_init(kKey, kList), MV_HAL_STATUS_SUCCESS);
    // 0x41000 is not 8 KB-aligned; the refusal also discards the list from the good init above.
    EXPECT_EQ(mv_hal_ota_init(kKey, 0x00041000u), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(mv_hal_ota_add(kKey, 0, kImageBase), MV_HAL_STATUS_INVALID_OPERATION);
}

TEST_F(SecureOtaTest, EraseFailureReportsAHardwareErrorAndLeavesNoList)
{
    // The right-key pass injects an erase failure, while the wrong-key pass fails on the key
    // alone; both must report HW_ERR.
    for (bool wrongKey : {false, true})
    {
        SCOPED_TRACE(wrongKey);
        hw_write32(O3_MCUCTRL_OTA_POINTER, kPointerBefore);
        flash().loadWord(kList, 0x0BADF00Du);
        if (!wrongKey)
        {
            flash().failNextErase(7);
        }
        EXPECT_EQ(mv_hal_ota_init(wrongKey ? kKey ^ 1u : kKey, kList), MV_HAL_STATUS_HW_ERR);
        EXPECT_EQ(pointer(), kPointerBefore);
        // The planted word survives, so no part of the erase took effect.
        EXPECT_EQ(flash().word(kList), 0x0BADF00Du);
        EXPECT_EQ(mv_hal_ota_add(kKey, 0, kImageBase), MV_HAL_STATUS_INVALID_OPERATION);
    }
}

TEST_F(SecureOtaTest, ProgramFailureReportsAHardwareErrorWithoutPointerBits)
{
    ASSERT_EQ(mv_hal_ota_init(kKey, kList), MV_HAL_STATUS_SUCCESS);
    flash().failNextProgram(3);
    // Even with the bootloader magic, a failed program sets neither VALID nor SBL in the pointer.
    EXPECT_EQ(mv_hal_ota_add(kKey, O3_SBL_IMAGE_MAGIC, kImageBase), MV_HAL_STATUS_HW_ERR);
    EXPECT_EQ(pointer(), kList);
    // With VALID unset, the bootloader sees no pending request.
    EXPECT_FALSE(chip.secureBoot().otaRequest().pending);

    // A wrong key fails the same way.
    EXPECT_EQ(mv_hal_ota_add(kKey ^ 1u, 0, kImageBase), MV_HAL_STATUS_HW_ERR);
    EXPECT_EQ(pointer(), kList);

    // The slot is still free for the next try.
    ASSERT_EQ(mv_hal_ota_add(kKey, 0, kImageBase), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(flash().word(kList), kImageBase | 3u);
    EXPECT_EQ(flash().word(kList + 4), 0xFFFFFFFFu);
    EXPECT_EQ(pointer(), kList | O3_OTA_POINTER_VALID);
}

} // namespace
