// The multiboot bootloader model; see multiboot_model.hpp.
#include "sim/orvane2/multiboot_model.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "orvane2_regs.h"

namespace sim::orvane2
{

namespace
{

// Models the bootloader run at reset. boot() first checks for a pending update, meaning the OTA
// pointer word holds the descriptor address. It validates the descriptor, copies its image page by
// page to the link address, rewrites the image record in the flag page and clears the pointer. It
// then boots from the record, or from kAppBase when the record's CRC fails, after checking the
// image's vector words. Three one-shot hooks cut power after a set number of install pages, after
// the flag page erase, or before the pointer is cleared. Each result is also kept in last_.
constexpr uint32_t kPage = ORVANE2_FLASH_PAGE_SIZE;
constexpr uint32_t kSramBase = 0x10000000;
constexpr uint32_t kSramTop = 0x10040000;
// A record holds a magic or link word, seven more words, and a CRC over the first 32 bytes as the
// ninth word.
constexpr uint32_t kRecordBytes = 36;
constexpr char kIdentityMagic[] = "MVHOSTIM";
constexpr uint32_t kIdentityVersion = 1;
constexpr uint32_t kIdentityNameMax = 40;

// Formats addresses in the step messages, such as 0x10000.
std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", v);
    return text;
}

// Appends least significant byte first, the order in which boot() reads the record back.
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
    {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

} // namespace

// Runs MSB first, starting from 0 with no final XOR, so an empty input or a run of zero bytes
// gives 0.
uint32_t MultibootModel::crc(const std::vector<uint8_t> &bytes)
{
    // Bit by bit: the model keeps to the bootloader's definition of the CRC,
    // apart from the table the firmware uses.
    uint32_t crc = 0;
    for (uint8_t b : bytes)
    {
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; i++)
        {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x1EDC6F41u : crc << 1;
        }
    }
    return crc;
}

void MultibootModel::erasePage(uint32_t address)
{
    // A flat address splits into an instance and a page within it, so the address instanceBytes +
    // 2 x kPage erases page 2 of instance 1.
    const uint32_t instanceBytes = flash_.array().geometry().instanceBytes;
    flash_.array().pageErase(ORVANE2_FLASH_PROGRAM_KEY, address / instanceBytes,
                             (address % instanceBytes) / kPage);
}

void MultibootModel::program(uint32_t address, const std::vector<uint8_t> &bytes)
{
    // Rounds up to whole words and fills the tail bytes of the last word with 0xFF.
    std::vector<uint32_t> words((bytes.size() + 3) / 4, 0xFFFFFFFFu);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    flash_.array().programMain(ORVANE2_FLASH_PROGRAM_KEY, words.data(), address,
                               static_cast<uint32_t>(words.size()));
}

void MultibootModel::clearPointer()
{
    // Programs a zero word in place without erasing first; boot() acts only when the word equals
    // kOtaDescriptor.
    program(kOtaPointer, {0, 0, 0, 0});
}

std::optional<MultibootModel::Descriptor>
MultibootModel::pendingDescriptor(std::vector<std::string> &steps) const
{
    // Returns nothing and adds no step when the pointer does not point at the descriptor.
    if (word(kOtaPointer) != kOtaDescriptor)
    {
        return std::nullopt;
    }
    const std::vector<uint8_t> raw = flash_.bytes(kOtaDescriptor, kRecordBytes);
    std::vector<uint32_t> w(kRecordBytes / 4);
    std::memcpy(w.data(), raw.data(), raw.size());
    const Descriptor d{w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
    const uint64_t flashSize = flash_.array().size();
    // Sums are taken in 64 bits, so a link address of 0xFFFFF000 with 0x2000 bytes is seen to
    // reach past flash instead of wrapping to 0x1000.
    const uint64_t linkEnd = uint64_t{d.linkAddress} + d.numBytes;
    const uint64_t secInfoEnd = uint64_t{d.secInfoPtr} + d.secInfoLen;
    const uint64_t imageEnd = uint64_t{d.imageAddr} + d.numBytes;
    const uint64_t storedStart = std::min<uint64_t>(d.secInfoPtr, d.imageAddr);
    const uint64_t storedEnd = std::max(secInfoEnd, imageEnd);

    const char *fault = nullptr;
    if (w[0] != kOtaMagic)
    {
        fault = "its magic";
    }
    else if (crc(std::vector<uint8_t>(raw.begin(), raw.begin() + 32)) != w[8])
    {
        fault = "its CRC";
    }
    else if (d.numBytes == 0 || d.linkAddress < kAppBase || d.linkAddress % kPage != 0 ||
             linkEnd > flashSize || storedEnd > flashSize ||
             (d.linkAddress < storedEnd && storedStart < linkEnd))
    {
        fault = "its ranges";
    }
    else
    {
        // The image CRC covers the security-info bytes followed by the image bytes, as one stream.
        std::vector<uint8_t> stored = flash_.bytes(d.secInfoPtr, d.secInfoLen);
        const std::vector<uint8_t> image = flash_.bytes(d.imageAddr, d.numBytes);
        stored.insert(stored.end(), image.begin(), image.end());
        if (crc(stored) != d.imageCrc)
        {
            fault = "the stored image's CRC";
        }
    }
    if (fault != nullptr)
    {
        // The pointer itself is cleared afterwards by boot(), which calls clearPointer whether or
        // not the descriptor passed.
        steps.push_back(std::string("OTA descriptor refused (") + fault + "), pointer cleared");
        return std::nullopt;
    }
    return d;
}

bool MultibootModel::install(const Descriptor &d, std::vector<std::string> &steps)
{
    // The whole image is read before any page is erased, so the copy uses the bytes as they were
    // at the start.
    const std::vector<uint8_t> image = flash_.bytes(d.imageAddr, d.numBytes);
    unsigned pages = 0;
    for (uint32_t at = 0; at < d.numBytes; at += kPage)
    {
        // The power cut happens before page number pages is erased, so a count of 0 cuts before
        // any flash changes; the pointer stays set and the next boot retries.
        if (cutAfterPages_ && pages == *cutAfterPages_)
        {
            cutAfterPages_.reset();
            steps.push_back("power lost after " + std::to_string(pages) + " pages of the install");
            return false;
        }
        // The last page may be partial: kPage x 2 + 10 bytes take three pages, the last holding 10
        // bytes.
        const uint32_t n = std::min(kPage, d.numBytes - at);
        erasePage(d.linkAddress + at);
        program(d.linkAddress + at,
                std::vector<uint8_t>(image.begin() + at, image.begin() + at + n));
        pages++;
    }
    steps.push_back("installed " + std::to_string(d.numBytes) + " bytes at " + hex(d.linkAddress) +
                    " from " + hex(d.imageAddr));
    return writeRecord(d.linkAddress, image, steps);
}

bool MultibootModel::writeRecord(uint32_t linkAddress, const std::vector<uint8_t> &image,
                                 std::vector<std::string> &steps)
{
    std::vector<uint8_t> record;
    uint32_t vectors[2] = {0, 0};
    // An image shorter than 8 bytes leaves the missing vector words at 0.
    std::memcpy(vectors, image.data(), std::min<size_t>(image.size(), sizeof(vectors)));
    for (uint32_t v : {linkAddress, static_cast<uint32_t>(image.size()), crc(image), 0u, 0u,
                       vectors[0], vectors[1], 0u})
    {
        put32(record, v);
    }
    // The CRC over the first 32 bytes makes the record 36 bytes, matching kRecordBytes.
    put32(record, crc(record));

    // The rest of the flag page is read first and written back with it, so only the record bytes
    // change.
    std::vector<uint8_t> page = flash_.bytes(kFlagPage, kPage);
    std::copy(record.begin(), record.end(), page.begin());
    erasePage(kFlagPage);
    if (cutAfterFlagErase_)
    {
        cutAfterFlagErase_ = false;
        steps.push_back("power lost after the flag page was erased");
        // The page is left erased and not reprogrammed; boot() falls back to kAppBase whenever the
        // record fails its CRC check.
        return false;
    }
    program(kFlagPage, page);
    steps.push_back("image record rewritten");
    return true;
}

void MultibootModel::flashImage(uint32_t linkAddress, const std::vector<uint8_t> &image)
{
    // Sets up flash directly for a test: the whole array is erased, the image loaded, and its
    // record written, with no install steps kept.
    flash_.eraseAll();
    flash_.load(linkAddress, image);
    std::vector<std::string> ignored;
    writeRecord(linkAddress, image, ignored);
}

bool MultibootModel::saneVectors(uint32_t address, uint32_t length) const
{
    const uint32_t sp = word(address);
    const uint32_t reset = word(address + 4);
    const uint64_t end = uint64_t{address} + length;
    // The stack pointer must be 8-aligned, above the SRAM base and at most its top. The reset
    // vector must have bit 0 set and, without that bit, land inside the image: at 0x10000 with
    // length 0x8000, 0x100C1 passes.
    return sp % 8 == 0 && sp > kSramBase && sp <= kSramTop && (reset & 1u) != 0 &&
           (reset & ~1u) >= address && (reset & ~1u) < end;
}

std::optional<std::string> MultibootModel::hostBuildAt(uint32_t address) const
{
    const std::vector<uint8_t> head = flash_.bytes(address + kIdentityOffset, 16);
    uint32_t version = 0;
    uint32_t length = 0;
    std::memcpy(&version, head.data() + 8, 4);
    std::memcpy(&length, head.data() + 12, 4);
    // The identity header is 8 magic bytes, a version word at byte 8 and a name length of 1 to 40
    // at byte 12, with the name itself starting at byte 16.
    if (std::memcmp(head.data(), kIdentityMagic, 8) != 0 || version != kIdentityVersion ||
        length == 0 || length > kIdentityNameMax)
    {
        return std::nullopt;
    }
    const std::vector<uint8_t> name = flash_.bytes(address + kIdentityOffset + 16, length);
    return std::string(name.begin(), name.end());
}

MultibootModel::Boot MultibootModel::boot()
{
    Boot b;
    if (word(kOtaPointer) == kOtaDescriptor)
    {
        const std::optional<Descriptor> d = pendingDescriptor(b.steps);
        // A failed install leaves the pointer set, so the next boot() validates and copies again.
        if (d && !install(*d, b.steps))
        {
            b.kind = Boot::Kind::PowerLost;
            last_ = b;
            return b;
        }
        if (d)
        {
            // Counted once the copy and record are done, even if power is then cut before the
            // pointer is cleared.
            installs_++;
            if (cutBeforePointer_)
            {
                cutBeforePointer_ = false;
                b.steps.push_back("power lost before the OTA pointer was cleared");
                b.kind = Boot::Kind::PowerLost;
                last_ = b;
                return b;
            }
        }
        clearPointer();
    }

    std::vector<uint8_t> record = flash_.bytes(kFlagPage, kRecordBytes);
    uint32_t r[kRecordBytes / 4];
    std::memcpy(r, record.data(), sizeof(r));
    // Without a valid record the whole flash from kAppBase onward is taken as the image and judged
    // by its vector words alone.
    const bool recordValid = crc(std::vector<uint8_t>(record.begin(), record.begin() + 32)) == r[8];
    const uint32_t address = recordValid ? r[0] : kAppBase;
    const uint32_t length =
        recordValid ? r[1] : static_cast<uint32_t>(flash_.array().size()) - kAppBase;
    // Range and vector checks apply to both record and fallback addresses; failing either gives
    // NoImage with no address.
    if (address < kAppBase || uint64_t{address} + length > flash_.array().size() ||
        !saneVectors(address, length))
    {
        b.steps.push_back("no image to boot");
        b.kind = Boot::Kind::NoImage;
        last_ = b;
        return b;
    }
    b.kind = Boot::Kind::Image;
    b.address = address;
    b.hostBuild = hostBuildAt(address);
    b.steps.push_back("boots the image at " + hex(address) +
                      (recordValid ? " from its record" : " (no image record)"));
    last_ = b;
    return b;
}

} // namespace sim::orvane2
