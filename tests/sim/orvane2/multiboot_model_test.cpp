// The multiboot bootloader model on the Orvane2 flash model: booting from
// the image record or the vector table at 0x8000, installing what a valid
// OTA descriptor names, refusing the others, and power lost on the way.
// The images are host stand-ins made by the packer (tools/ota/ota_pack.py).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/board.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/orvane2/multiboot_model.hpp"
#include "test_bytes.hpp"

namespace
{

using sim::orvane2::MultibootModel;
using Bytes = std::vector<uint8_t>;
using Kind = MultibootModel::Boot::Kind;

constexpr uint32_t kStorage = 0x30000;
constexpr uint32_t kSecInfo = 64;

Bytes readFile(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void put32(Bytes &out, uint32_t v)
{
    testsupport::append(out, testsupport::le32(v));
}

struct DescriptorFields
{
    uint32_t magic = MultibootModel::kOtaMagic;
    uint32_t link = MultibootModel::kAppBase;
    uint32_t numBytes = 0;
    uint32_t imageCrc = 0;
    uint32_t secInfoLen = kSecInfo;
    uint32_t secInfoPtr = kStorage;
    uint32_t imageAddr = kStorage + kSecInfo;
    bool goodCrc = true;
};

class MultibootModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        server = readFile(OTA_SERVER_STAND_IN);
        blinky = readFile(OTA_BLINKY_STAND_IN);
        model.flashImage(MultibootModel::kAppBase, server);
    }

    // Stores `image` behind 64 bytes of security information at 0x30000 and
    // a descriptor naming it, as the update server leaves them.
    void stage(const Bytes &image, DescriptorFields d = {})
    {
        Bytes stored(kSecInfo, 0x5A);
        stored.insert(stored.end(), image.begin(), image.end());
        flash().load(kStorage, stored);
        if (d.numBytes == 0)
        {
            d.numBytes = static_cast<uint32_t>(image.size());
        }
        if (d.imageCrc == 0)
        {
            d.imageCrc = MultibootModel::crc(stored);
        }
        Bytes desc;
        for (uint32_t v :
             {d.magic, d.link, d.numBytes, d.imageCrc, d.secInfoLen, 0u, d.secInfoPtr, d.imageAddr})
        {
            put32(desc, v);
        }
        put32(desc, MultibootModel::crc(desc) ^ (d.goodCrc ? 0u : 0x100u));
        Bytes pointer;
        put32(pointer, MultibootModel::kOtaDescriptor);
        pointer.insert(pointer.end(), desc.begin(), desc.end());
        flash().load(MultibootModel::kOtaPointer, pointer);
    }

    Bytes at(uint32_t address, size_t n)
    {
        return flash().bytes(address, static_cast<uint32_t>(n));
    }
    sim::orvane2::FlashModel &flash() { return chip.flash(); }

    sim::Board board;
    sim::orvane2::Chip chip{board};
    MultibootModel model{chip.flash()};
    Bytes server, blinky;
};

TEST_F(MultibootModelTest, BootsTheImageItsRecordDescribes)
{
    const auto b = model.boot();
    EXPECT_EQ(b.kind, Kind::Image);
    EXPECT_EQ(b.address, 0x8000u);
    EXPECT_EQ(b.hostBuild, "ota_server_demo");
    EXPECT_EQ(model.installs(), 0u);
}

TEST_F(MultibootModelTest, WithoutARecordTheVectorTableAt0x8000Decides)
{
    // The flag page erased: the image at 0x8000 boots by its vector table.
    flash().load(MultibootModel::kFlagPage, Bytes(0x2000, 0xFF));
    auto b = model.boot();
    EXPECT_EQ(b.kind, Kind::Image);
    EXPECT_EQ(b.hostBuild, "ota_server_demo");

    // Without a sane vector table there is nothing to boot.
    for (const auto &[what, offset, word] :
         {std::tuple{"erased stack pointer", 0u, 0xFFFFFFFFu},
          std::tuple{"stack pointer below SRAM", 0u, 0x0FFFFFF8u},
          std::tuple{"unaligned stack pointer", 0u, 0x10002B04u},
          std::tuple{"ARM-state reset vector", 4u, 0x000080C0u},
          std::tuple{"reset vector below the image", 4u, 0x00004001u}})
    {
        SCOPED_TRACE(what);
        model.flashImage(MultibootModel::kAppBase, server);
        flash().load(MultibootModel::kFlagPage, Bytes(0x2000, 0xFF));
        Bytes w;
        put32(w, word);
        flash().load(0x8000 + offset, w);
        EXPECT_EQ(model.boot().kind, Kind::NoImage);
    }
}

TEST_F(MultibootModelTest, InstallsAValidDescriptor)
{
    const Bytes flagRest = at(0x6200, 0x100);
    stage(blinky);
    auto b = model.boot();
    EXPECT_EQ(b.kind, Kind::Image);
    EXPECT_EQ(b.hostBuild, "ota_blinky_demo");
    EXPECT_EQ(model.installs(), 1u);
    EXPECT_EQ(at(0x8000, blinky.size()), blinky);
    // The pointer is cleared; the record describes the new image; the rest
    // of the flag page is kept.
    EXPECT_EQ(flash().word(MultibootModel::kOtaPointer), 0u);
    EXPECT_EQ(flash().word(0x6000), 0x8000u);
    EXPECT_EQ(flash().word(0x6004), blinky.size());
    EXPECT_EQ(flash().word(0x6008), MultibootModel::crc(blinky));
    EXPECT_EQ(at(0x6200, 0x100), flagRest);

    // The next reset boots it without installing again.
    b = model.boot();
    EXPECT_EQ(b.hostBuild, "ota_blinky_demo");
    EXPECT_EQ(model.installs(), 1u);
}

TEST_F(MultibootModelTest, RefusedDescriptorsOnlyLoseTheirPointer)
{
    struct Case
    {
        const char *what;
        DescriptorFields d;
        bool changeStoredByte;
    };
    DescriptorFields badMagic;
    badMagic.magic = 0xDEADCAFF;
    DescriptorFields badCrc;
    badCrc.goodCrc = false;
    DescriptorFields lowLink;
    lowLink.link = 0x4000;
    DescriptorFields overlap;
    overlap.link = kStorage;
    DescriptorFields beyond;
    beyond.numBytes = 0x00100000;
    const Case cases[] = {
        {"bad magic", badMagic, false},           {"bad descriptor CRC", badCrc, false},
        {"one stored byte changed", {}, true},    {"linked below 0x8000", lowLink, false},
        {"over the stored data", overlap, false}, {"beyond flash", beyond, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        model.flashImage(MultibootModel::kAppBase, server);
        stage(blinky, c.d);
        if (c.changeStoredByte)
        {
            flash().load(kStorage + kSecInfo + 100, {static_cast<uint8_t>(blinky[100] ^ 1)});
        }
        const auto b = model.boot();
        EXPECT_EQ(b.kind, Kind::Image);
        EXPECT_EQ(b.hostBuild, "ota_server_demo");
        EXPECT_EQ(flash().word(MultibootModel::kOtaPointer), 0u);
        EXPECT_EQ(at(0x8000, server.size()), server);
    }
    EXPECT_EQ(model.installs(), 0u);
}

TEST_F(MultibootModelTest, PowerLostDuringTheInstall)
{
    // Mid-copy: the next boot copies again and completes.
    stage(blinky);
    model.cutPowerAfterInstalledPages(1);
    EXPECT_EQ(model.boot().kind, Kind::PowerLost);
    EXPECT_NE(at(0x8000, blinky.size()), blinky);
    auto b = model.boot();
    EXPECT_EQ(b.hostBuild, "ota_blinky_demo");
    EXPECT_EQ(at(0x8000, blinky.size()), blinky);

    // Between the flag page's erase and its program: no record, no
    // descriptor; the copied image boots by its vector table.
    model.flashImage(MultibootModel::kAppBase, server);
    stage(blinky);
    model.cutPowerAfterFlagPageErase();
    EXPECT_EQ(model.boot().kind, Kind::PowerLost);
    b = model.boot();
    EXPECT_EQ(b.kind, Kind::Image);
    EXPECT_EQ(b.hostBuild, "ota_blinky_demo");
    EXPECT_EQ(b.steps.back(), "boots the image at 0x8000 (no image record)");

    // Before the pointer is cleared: installed once more, then booted.
    model.flashImage(MultibootModel::kAppBase, server);
    stage(blinky);
    model.cutPowerBeforePointerClear();
    EXPECT_EQ(model.boot().kind, Kind::PowerLost);
    const unsigned before = model.installs();
    b = model.boot();
    EXPECT_EQ(model.installs(), before + 1);
    EXPECT_EQ(b.hostBuild, "ota_blinky_demo");
    EXPECT_EQ(flash().word(MultibootModel::kOtaPointer), 0u);
}

TEST_F(MultibootModelTest, StandInsNameTheirHostBuild)
{
    EXPECT_EQ(model.hostBuildAt(0x8000), "ota_server_demo");
    // An image without an identity record (a target image) names none.
    model.flashImage(0x8000, Bytes(4096, 0x00));
    EXPECT_FALSE(model.hostBuildAt(0x8000).has_value());
}

} // namespace
