// The multiboot bootloader of the Orvane2 images that are updated over the
// air, as a model run at every reset before the image starts. It owns the
// first 16 KB of flash and the flag page at 0x6000 (image record at 0x6000,
// OTA pointer word at 0x6100, OTA descriptor at 0x6104); the update server
// in the image writes the descriptor.
//
// Its rules:
// - A descriptor counts when the pointer word reads 0x6104, its magic is
//   0xDEADCAFE, its own CRC (MSB-first CRC-32 of polynomial 0x1EDC6F41 from
//   0, no final XOR, over its first 32 bytes) holds, its ranges lie in flash
//   (the image linked at or above 0x8000, not overlapping the stored data)
//   and the CRC of the stored data (security information + image) equals
//   ui32ImageCrc. Such an image is copied page by page (erase, program) to
//   its link address; then the image record at 0x6000 is rewritten (the
//   flag page read, erased and programmed again) to describe it, and the
//   pointer word is cleared last (programmed to 0, no erase). A descriptor
//   that does not count only has its pointer cleared.
// - It then boots what a valid image record describes or, when the record
//   is not valid (an erased flag page), the image at 0x8000, in both cases
//   only when the vector table there is sane: the initial stack pointer
//   8-byte aligned inside SRAM (0x10000000..0x10040000), the reset vector a
//   Thumb address inside the image (for the image at 0x8000 without a
//   record: inside flash). Otherwise there is nothing to boot.
// - Power loss anywhere leaves something that boots: during the copy the
//   descriptor still counts and the copy starts over; between the record's
//   erase and its program the flag page is erased and the copied image at
//   0x8000 boots; between the record and the pointer the install is done
//   again.
//
// On the virtual board the booted image must be a host build: a host
// stand-in (made by tools/ota/ota_pack.py) carries an identity record at
// offset 0xC0 ("MVHOSTIM", version 1, name length, name) naming it. A real
// target image has none.
//
// What it approximates: the bootloader takes no virtual time; its erases
// and programs act on the flash array directly (the boot-ROM routines' call
// logs and failure hooks do not see them); it has no override pin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/orvane2/flash_model.hpp"

namespace sim::orvane2
{

class MultibootModel
{
  public:
    static constexpr uint32_t kFlagPage = 0x6000;
    static constexpr uint32_t kOtaPointer = 0x6100;
    static constexpr uint32_t kOtaDescriptor = 0x6104;
    static constexpr uint32_t kAppBase = 0x8000;
    static constexpr uint32_t kOtaMagic = 0xDEADCAFE;
    static constexpr uint32_t kIdentityOffset = 0xC0;

    struct Boot
    {
        enum class Kind
        {
            Image,     // an image with a sane vector table is started
            NoImage,   // nothing sane to start: the bootloader stays
            PowerLost, // power failed on the way (test hook); boot again
        };
        Kind kind = Kind::NoImage;
        uint32_t address = 0;                 // the started image's link address
        std::optional<std::string> hostBuild; // the stand-in's identity, if any
        std::vector<std::string> steps;       // what the bootloader did, in order
    };

    explicit MultibootModel(FlashModel &flash) : flash_(flash) {}

    // One pass of the bootloader after a reset.
    Boot boot();
    const std::optional<Boot> &lastBoot() const { return last_; }
    unsigned installs() const { return installs_; }

    // Programs `image` at `linkAddress` and a record describing it, as a
    // production programmer leaves a board: the flag page holds only the
    // record.
    void flashImage(uint32_t linkAddress, const std::vector<uint8_t> &image);

    // The host build a stand-in at `address` names, if it is one.
    std::optional<std::string> hostBuildAt(uint32_t address) const;
    // The CRC the bootloader uses.
    static uint32_t crc(const std::vector<uint8_t> &bytes);

    // ---- Test hooks: power fails once, at the named point of the next boot ----
    // After `pages` pages of an install are copied.
    void cutPowerAfterInstalledPages(unsigned pages) { cutAfterPages_ = pages; }
    // After the flag page is erased for the record's rewrite.
    void cutPowerAfterFlagPageErase() { cutAfterFlagErase_ = true; }
    // After the record is rewritten, before the pointer is cleared.
    void cutPowerBeforePointerClear() { cutBeforePointer_ = true; }

  private:
    struct Descriptor
    {
        uint32_t linkAddress, numBytes, imageCrc, secInfoLen, options, secInfoPtr, imageAddr;
    };

    std::optional<Descriptor> pendingDescriptor(std::vector<std::string> &steps) const;
    // False when power was cut on the way.
    bool install(const Descriptor &d, std::vector<std::string> &steps);
    bool writeRecord(uint32_t linkAddress, const std::vector<uint8_t> &image,
                     std::vector<std::string> &steps);
    void clearPointer();
    bool saneVectors(uint32_t address, uint32_t length) const;
    uint32_t word(uint32_t address) const { return flash_.word(address); }
    void erasePage(uint32_t address);
    void program(uint32_t address, const std::vector<uint8_t> &bytes);

    FlashModel &flash_;
    std::optional<Boot> last_;
    unsigned installs_ = 0;
    std::optional<unsigned> cutAfterPages_;
    bool cutAfterFlagErase_ = false;
    bool cutBeforePointer_ = false;
};

} // namespace sim::orvane2
