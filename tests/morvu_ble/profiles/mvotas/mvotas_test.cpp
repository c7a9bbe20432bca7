// The MVOTA update server on the Orvane2 flash model: packets written to Rx
// as a phone would (framed here with the tests' own CRC), replies captured
// from the notifications, the scheduler's timers run by hand, and the
// flag page handed to the multiboot bootloader model. Images are host
// stand-ins signed by the packer (tools/ota/ota_pack.py) with the
// development key the server is built with, or with another key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mv_multiboot.h"
#include "mvotas_api.h"
#include "reference_crc32.hpp"
#include "sim/orvane2/multiboot_model.hpp"
#include "support/orvane2_test_support.hpp"
#include "svc_mvotas.h"
#include "test_bytes.hpp"
#include "wsf_timer.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using sim::orvane2::MultibootModel;

constexpr dmConnId_t kConn = 1;
constexpr wsfHandlerId_t kHandler = 5;
constexpr uint8_t kResetEvt = 160;
constexpr uint8_t kDisconnectEvt = 161;
constexpr uint32_t kStorage = 0x30000;

struct Notification
{
    dmConnId_t connId;
    uint16_t handle;
    Bytes value;
};
std::vector<Notification> g_notifications;
std::vector<dmConnId_t> g_closed;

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

// An MVOTA packet: length (payload + 4), command, payload, CRC-32.
Bytes packet(uint8_t cmd, const Bytes &payload)
{
    const uint16_t len = static_cast<uint16_t>(payload.size() + 4);
    Bytes p = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), cmd};
    p.insert(p.end(), payload.begin(), payload.end());
    put32(p, testsupport::referenceCrc32(payload.data(), payload.size()));
    return p;
}

// The reply a command gets: length, command, status, and the offset for
// header and data replies.
Bytes replyOf(uint8_t cmd, uint8_t status, std::optional<uint32_t> offset = std::nullopt)
{
    Bytes r = {static_cast<uint8_t>(offset ? 5 : 1), 0, cmd, status};
    if (offset)
    {
        put32(r, *offset);
    }
    return r;
}

// An update file: its header (48 bytes) and its stored data.
struct Update
{
    Bytes header;
    Bytes stored;

    static Update from(const Bytes &file)
    {
        return {Bytes(file.begin(), file.begin() + 48), Bytes(file.begin() + 48, file.end())};
    }
    uint32_t field(int word) const { return testsupport::get32(header, 4 * word); }
    void setField(int word, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
        {
            header[4 * word + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    // After a change to the stored data, the header's CRC follows it.
    void recrc() { setField(3, MultibootModel::crc(stored)); }
    Bytes image() const { return Bytes(stored.begin() + 64, stored.end()); }
};

} // namespace

// The attribute server's notification and the device manager's close, as
// this test sees them.
extern "C" void AttsHandleValueNtf(dmConnId_t connId, uint16_t handle, uint16_t len,
                                   uint8_t *pValue)
{
    g_notifications.push_back({connId, handle, Bytes(pValue, pValue + len)});
}

extern "C" void DmConnClose(uint8_t, dmConnId_t connId, uint8_t)
{
    g_closed.push_back(connId);
}

namespace
{

// A flash record whose page writes (erase and program, or program alone)
// fail, through the boot ROM, once g_failProgramAfter more writes have gone
// through.
sim::orvane2::Chip *g_flashChip;
int g_failProgramAfter = -1;
mv_multiboot_flash_info_t failingFlash;

void countDownToFailure()
{
    if (g_failProgramAfter == 0)
    {
        g_flashChip->flash().failNextProgram(3);
    }
    if (g_failProgramAfter >= 0)
    {
        g_failProgramAfter--;
    }
}

int failAfterWrites(uint32_t dest, uint32_t *src, uint32_t len)
{
    countDownToFailure();
    return g_intFlash.flash_write_page(dest, src, len);
}

int failAfterPrograms(uint32_t dest, uint32_t *src, uint32_t len)
{
    countDownToFailure();
    return g_intFlash.flash_program_page(dest, src, len);
}

class Mvotas : public orvane2_test::Orvane2Test
{
  protected:
    void SetUp() override
    {
        Orvane2Test::SetUp();
        g_notifications.clear();
        g_closed.clear();
        server = readFile(OTA_SERVER_STAND_IN);
        blinky = Update::from(readFile(OTA_BLINKY_UPDATE));
        model.flashImage(0x8000, server);
        runFirmware(
            [this]
            {
                WsfTimerInit();
                mvotas_init(kHandler, &cfg);
                mvotas_start(kConn, kResetEvt, kDisconnectEvt, 1);
            });
        chip.flash().clearLogs();
    }

    // One ATT write of Rx.
    void write(const Bytes &value, dmConnId_t connId = kConn)
    {
        Bytes copy = value;
        runFirmware(
            [&]
            {
                mvotas_write_cback(connId, MVOTAS_RX_HDL, 0x52, 0,
                                   static_cast<uint16_t>(copy.size()), copy.data(), nullptr);
            },
            5 * sim::kNsPerSec);
    }

    // A packet in writes of at most `chunk` bytes; the reply it got, if any.
    std::optional<Bytes> send(uint8_t cmd, const Bytes &payload, size_t chunk = 244)
    {
        const size_t before = g_notifications.size();
        const Bytes p = packet(cmd, payload);
        for (size_t at = 0; at < p.size(); at += chunk)
        {
            write(Bytes(p.begin() + at, p.begin() + std::min(p.size(), at + chunk)));
        }
        return lastReplySince(before);
    }

    std::optional<Bytes> lastReplySince(size_t before)
    {
        if (g_notifications.size() <= before)
        {
            return std::nullopt;
        }
        EXPECT_EQ(g_notifications.size(), before + 1) << "one reply per command";
        EXPECT_EQ(g_notifications.back().handle, MVOTAS_TX_HDL);
        return g_notifications.back().value;
    }

    // The stored data in DATA packets of `size` bytes from `from`; stops at
    // the first reply that is not a success.
    void sendData(const Update &u, uint32_t from = 0, uint32_t to = UINT32_MAX, size_t size = 512)
    {
        to = std::min<uint32_t>(to, static_cast<uint32_t>(u.stored.size()));
        for (uint32_t at = from; at < to; at += static_cast<uint32_t>(size))
        {
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(size), to - at);
            const auto r =
                send(MVOTA_CMD_FW_DATA, Bytes(u.stored.begin() + at, u.stored.begin() + at + n));
            ASSERT_EQ(r, replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_SUCCESS, at + n));
        }
    }

    // The data up to `packets` packets of 512, then the next packet, whose
    // page write fails once (answered with the offset unchanged) and which
    // is then sent again.
    void sendWithAFailedPageWrite(const Update &u, uint32_t packets)
    {
        sendData(u, 0, packets * 512);
        const Bytes next(u.stored.begin() + packets * 512, u.stored.begin() + (packets + 1) * 512);
        chip.flash().failNextProgram(3);
        EXPECT_EQ(send(MVOTA_CMD_FW_DATA, next),
                  replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_FLASH_WRITE_ERROR, packets * 512));
        EXPECT_EQ(send(MVOTA_CMD_FW_DATA, next),
                  replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_SUCCESS, (packets + 1) * 512));
    }

    // Header, data and verify; the verify reply.
    std::optional<Bytes> transfer(const Update &u)
    {
        EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, u.header),
                  replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
        sendData(u);
        return send(MVOTA_CMD_FW_VERIFY, {});
    }

    // Runs the scheduler's timers for `ms`, handing expired ones to the
    // server as the application would.
    sim::Outcome runTimers(uint32_t ms)
    {
        sim::Outcome outcome = sim::Outcome::Returned;
        for (uint32_t t = 0; t < ms && outcome == sim::Outcome::Returned; t += WSF_MS_PER_TICK)
        {
            outcome = board.runFor(
                []
                {
                    WsfTimerUpdate(1);
                    while (wsfTimer_t *timer = WsfTimerServiceExpired(0))
                    {
                        mvotas_proc_msg(&timer->msg);
                    }
                },
                sim::kNsPerSec);
        }
        return outcome;
    }

    bool descriptorPending() { return chip.flash().word(0x6100) == 0x6104; }
    Bytes flashBytes(uint32_t at, size_t n)
    {
        return chip.flash().bytes(at, static_cast<uint32_t>(n));
    }

    MvotasCfg_t cfg = {0};
    MultibootModel model{chip.flash()};
    Bytes server;
    Update blinky;
};

TEST_F(Mvotas, AWholeUpdateHandsTheImageToTheBootloader)
{
    EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              (Bytes{0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Storage erased from 0x30000 for the whole transfer, sector by sector.
    ASSERT_EQ(chip.flash().eraseLog().size(), (blinky.stored.size() + 8191) / 8192);
    EXPECT_EQ(chip.flash().eraseLog()[0].page, kStorage / 8192);

    sendData(blinky);
    EXPECT_EQ(flashBytes(kStorage, blinky.stored.size()), blinky.stored);
    EXPECT_FALSE(descriptorPending());

    EXPECT_EQ(send(MVOTA_CMD_FW_VERIFY, {}), (Bytes{0x01, 0x00, 0x03, 0x00}));
    EXPECT_TRUE(descriptorPending());

    EXPECT_EQ(send(MVOTA_CMD_FW_RESET, {}), (Bytes{0x01, 0x00, 0x04, 0x00}));
    EXPECT_EQ(runTimers(490), sim::Outcome::Returned);
    EXPECT_TRUE(g_closed.empty());
    EXPECT_EQ(runTimers(10), sim::Outcome::Returned);
    EXPECT_EQ(g_closed, (std::vector<dmConnId_t>{kConn}));
    EXPECT_EQ(runTimers(190), sim::Outcome::Returned);
    const sim::Time before = board.clock().now();
    EXPECT_EQ(runTimers(10), sim::Outcome::Reset);
    EXPECT_GE(board.clock().now() - before, 10 * sim::kNsPerMs);

    // The bootloader takes the descriptor the server wrote.
    const auto boot = model.boot();
    EXPECT_EQ(boot.hostBuild, "ota_blinky_demo");
    EXPECT_EQ(flashBytes(0x8000, blinky.image().size()), blinky.image());
}

TEST_F(Mvotas, TheDescriptorNamesTheStoredImage)
{
    ASSERT_EQ(transfer(blinky), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
    const Bytes d = flashBytes(0x6104, 36);
    EXPECT_EQ(testsupport::get32(d, 0), 0xDEADCAFEu);
    EXPECT_EQ(testsupport::get32(d, 4), 0x8000u);
    EXPECT_EQ(testsupport::get32(d, 8), blinky.image().size());
    EXPECT_EQ(testsupport::get32(d, 12), blinky.field(3));
    EXPECT_EQ(testsupport::get32(d, 16), 64u);
    EXPECT_EQ(testsupport::get32(d, 20), 0u);
    EXPECT_EQ(testsupport::get32(d, 24), kStorage);
    EXPECT_EQ(testsupport::get32(d, 28), kStorage + 64);
    EXPECT_EQ(testsupport::get32(d, 32), MultibootModel::crc(Bytes(d.begin(), d.begin() + 32)));
    // The image record beside it is kept.
    EXPECT_EQ(chip.flash().word(0x6000), 0x8000u);
    EXPECT_EQ(chip.flash().word(0x6004), server.size());
}

TEST_F(Mvotas, FirstWritesTooShortForAPacket)
{
    for (const Bytes &w : {Bytes{0x02}, Bytes{0x30, 0x00}})
    {
        const size_t before = g_notifications.size();
        write(w);
        EXPECT_EQ(lastReplySince(before),
                  replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INVALID_PKT_LENGTH));
    }
}

TEST_F(Mvotas, LengthFieldsThatCanNeverMakeAPacket)
{
    struct Case
    {
        uint16_t lengthField;
        bool answered;
    };
    // Below 3 a write is dropped silently; 3 leaves no room for the CRC; above
    // 528 the packet could never be held.
    for (const Case c :
         {Case{0, false}, Case{2, false}, Case{3, true}, Case{529, true}, Case{0xFFFF, true}})
    {
        SCOPED_TRACE(c.lengthField);
        const size_t before = g_notifications.size();
        write({static_cast<uint8_t>(c.lengthField), static_cast<uint8_t>(c.lengthField >> 8),
               MVOTA_CMD_FW_DATA, 0xAA});
        if (c.answered)
        {
            EXPECT_EQ(lastReplySince(before),
                      replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_PKT_LENGTH));
        }
        else
        {
            EXPECT_EQ(g_notifications.size(), before);
        }
        // Nothing is left half-received: a whole packet goes through next.
        EXPECT_EQ(send(MVOTA_CMD_FW_RESET, {}),
                  replyOf(MVOTA_CMD_FW_RESET, MVOTA_STATUS_UNKNOWN_ERROR));
    }
}

TEST_F(Mvotas, AnErrorEndsThePacketInReassembly)
{
    Bytes corrupted = packet(MVOTA_CMD_FW_DATA, Bytes(300, 0x42));
    corrupted[200] ^= 0x01;
    Bytes started = {0x10, 0x02, MVOTA_CMD_FW_DATA}; // a 528-byte body announced
    started.resize(3 + 200, 0x00);
    struct Case
    {
        const char *what;
        std::vector<Bytes> writes;
        Bytes reply;
    };
    const Case cases[] = {
        {"a fragment past the 528-byte body",
         {started, Bytes(255, 0x00), Bytes(100, 0x00)},
         replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INSUFFICIENT_BUFFER)},
        {"a CRC that does not hold",
         {Bytes(corrupted.begin(), corrupted.begin() + 150),
          Bytes(corrupted.begin() + 150, corrupted.end())},
         replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_CRC_ERROR)},
        {"a length field that leaves no room for the CRC",
         {{0x03, 0x00, MVOTA_CMD_FW_DATA, 0xAA}},
         replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_PKT_LENGTH)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t before = g_notifications.size();
        for (const Bytes &w : c.writes)
        {
            write(w);
        }
        EXPECT_EQ(lastReplySince(before), c.reply);
        // Whole packets are taken again from the next write on, each answered.
        for (int i = 0; i < 2; i++)
        {
            EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
                      replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
        }
    }
}

TEST_F(Mvotas, ACorruptedPacketLeavesTheTransfer)
{
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    Bytes p = packet(MVOTA_CMD_FW_DATA, Bytes(blinky.stored.begin(), blinky.stored.begin() + 512));
    p[100] ^= 0x40;
    const size_t before = g_notifications.size();
    write(p);
    EXPECT_EQ(lastReplySince(before), replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_CRC_ERROR));
    sendData(blinky);
    EXPECT_EQ(send(MVOTA_CMD_FW_VERIFY, {}), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
}

TEST_F(Mvotas, HeaderLengths)
{
    // 44 bytes are enough (the last word is not read).
    EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, Bytes(blinky.header.begin(), blinky.header.begin() + 44)),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, Bytes(blinky.header.begin(), blinky.header.begin() + 43)),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INVALID_HEADER_INFO));
}

TEST_F(Mvotas, StorageItCannotGiveIsRefused)
{
    struct Case
    {
        const char *what;
        int word;
        uint32_t value;
    };
    for (const Case &c :
         {Case{"external storage", 10, 1}, Case{"larger than the storage", 2, 0xD0001}})
    {
        SCOPED_TRACE(c.what);
        Update u = blinky;
        u.setField(c.word, c.value);
        EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, u.header),
                  replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INSUFFICIENT_FLASH));
        EXPECT_TRUE(chip.flash().eraseLog().empty());
        // The state is INIT: data is refused.
        EXPECT_EQ(send(MVOTA_CMD_FW_DATA, {1, 2, 3, 4}),
                  replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_HEADER_INFO, 0));
    }
}

TEST_F(Mvotas, HeadersOfImagesTheDeviceDoesNotTake)
{
    struct Case
    {
        const char *what;
        int word;
        uint32_t value;
    };
    const uint32_t fwLength = blinky.field(2);
    for (const Case &c :
         {Case{"no security information", 4, 0}, Case{"other security information", 4, 32},
          Case{"linked at 0x4000", 1, 0x4000}, Case{"linked at 0x30000", 1, 0x30000},
          Case{"no image", 2, 64}, Case{"shorter than its security information", 2, 10},
          Case{"reaching the storage area", 2, 64 + 0x28001}})
    {
        SCOPED_TRACE(c.what);
        Update u = blinky;
        u.setField(c.word, c.value);
        EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, u.header),
                  replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INVALID_HEADER_INFO));
        EXPECT_TRUE(chip.flash().eraseLog().empty());
    }
    // The largest image that ends below the storage area is taken.
    Update largest = blinky;
    largest.setField(2, 64 + 0x28000);
    EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, largest.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    (void)fwLength;
}

// The image record at 0x6000 only limits where the running image may end;
// without a valid one (a power loss while the flag page was rewritten) the
// running image is the one at 0x8000, which ends below the storage area.
TEST_F(Mvotas, TheImageRecordDecidesOnlyWhereTheRunningImageEnds)
{
    struct Case
    {
        const char *what;
        std::optional<Bytes> record; // the flag page's first bytes; none: erased
        bool taken;
    };
    const Bytes valid = flashBytes(0x6000, 36);
    Bytes badChecksum = valid;
    badChecksum[32] ^= 0x01;
    const Bytes torn(valid.begin(), valid.begin() + 16); // power lost while programming it
    const auto recordOf = [&](uint32_t link, uint32_t length)
    {
        Bytes r;
        for (uint32_t v : {link, length, 0u, 0u, 0u, testsupport::get32(valid, 20),
                           testsupport::get32(valid, 24), 0u})
        {
            put32(r, v);
        }
        put32(r, MultibootModel::crc(r));
        return r;
    };
    const Case cases[] = {
        {"the flag page erased", std::nullopt, true},
        {"a record whose checksum does not hold", badChecksum, true},
        {"a record programmed in part", torn, true},
        {"a record of an image ending at the storage area", recordOf(0x8000, 0x28000), true},
        {"a record of an image reaching into the storage area", recordOf(0x8000, 0x28001), false},
        {"a record of an image inside the storage area", recordOf(0x40000, 0x2000), false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        model.flashImage(0x8000, server);
        chip.flash().load(0x6000, Bytes(0x2000, 0xFF));
        if (c.record)
        {
            chip.flash().load(0x6000, *c.record);
        }
        chip.flash().clearLogs();
        if (!c.taken)
        {
            EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
                      replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INSUFFICIENT_FLASH));
            EXPECT_TRUE(chip.flash().eraseLog().empty());
            continue;
        }
        ASSERT_EQ(transfer(blinky), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
        const auto boot = model.boot();
        EXPECT_EQ(boot.hostBuild, "ota_blinky_demo");
        EXPECT_EQ(flashBytes(0x8000, blinky.image().size()), blinky.image());
    }
}

// Storage pages are erased once, at the header, and then only programmed;
// a page is erased again only after a write of it failed.
TEST_F(Mvotas, EachStoragePageIsErasedOnce)
{
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    // The second page's write fails once (its 32nd packet completes it).
    sendWithAFailedPageWrite(blinky, 31);
    sendData(blinky, 32 * 512);
    ASSERT_EQ(flashBytes(kStorage, blinky.stored.size()), blinky.stored);

    const uint32_t pages = static_cast<uint32_t>((blinky.stored.size() + 8191) / 8192);
    ASSERT_GE(pages, 3u);
    for (uint32_t p = 0; p < pages; p++)
    {
        SCOPED_TRACE(p);
        const auto erases = std::count_if(
            chip.flash().eraseLog().begin(), chip.flash().eraseLog().end(),
            [&](const auto &e) { return e.result == 0 && e.page == kStorage / 8192 + p; });
        EXPECT_EQ(erases, p == 1 ? 2 : 1);
    }
    // Every program of the storage went into a page erased since its last one.
    std::vector<bool> erased(pages, false);
    for (const auto &op : chip.flash().array().operations())
    {
        if (op.address < kStorage || op.address >= kStorage + pages * 8192)
        {
            continue;
        }
        const uint32_t p = (op.address - kStorage) / 8192;
        if (op.kind == sim::FlashArray::Operation::Kind::PageErase)
        {
            erased[p] = true;
            continue;
        }
        EXPECT_TRUE(erased[p]) << "page " << p << " programmed without an erase";
        erased[p] = false;
    }
}

TEST_F(Mvotas, AFailedEraseRefusesTheHeader)
{
    chip.flash().failNextErase(3);
    EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INSUFFICIENT_FLASH));
    EXPECT_EQ(send(MVOTA_CMD_FW_DATA, {1, 2, 3, 4}),
              replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_HEADER_INFO, 0));
}

TEST_F(Mvotas, ResumesAfterADisconnectionWithoutErasing)
{
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    sendData(blinky, 0, 10 * 512);
    // The link drops in the middle of a packet.
    const Bytes cut = packet(MVOTA_CMD_FW_DATA, Bytes(512, 0x77));
    write(Bytes(cut.begin(), cut.begin() + 100));
    runFirmware([] { mvotas_conn_close(kConn); });
    const size_t erases = chip.flash().eraseLog().size();

    runFirmware([] { mvotas_start(2, kResetEvt, kDisconnectEvt, 1); });
    g_notifications.clear();
    write(packet(MVOTA_CMD_FW_HEADER, blinky.header), 2);
    ASSERT_EQ(lastReplySince(0), replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 10 * 512));
    EXPECT_EQ(g_notifications.back().connId, 2);
    EXPECT_EQ(chip.flash().eraseLog().size(), erases);

    runFirmware([] { mvotas_stop(2); });
    runFirmware([] { mvotas_start(kConn, kResetEvt, kDisconnectEvt, 1); });
    sendData(blinky, 10 * 512);
    EXPECT_EQ(send(MVOTA_CMD_FW_VERIFY, {}), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
}

TEST_F(Mvotas, AnotherImageStartsOver)
{
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    sendData(blinky, 0, 4 * 512);
    Update other = blinky;
    other.setField(8, blinky.field(8) + 1); // another version
    EXPECT_EQ(send(MVOTA_CMD_FW_HEADER, other.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
}

TEST_F(Mvotas, TheLastPacketWritesItsPartPage)
{
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    const uint32_t total = static_cast<uint32_t>(blinky.stored.size());
    const uint32_t fullPages = total / 8192;
    sendData(blinky, 0, total - 7);
    // Whole pages are in flash, the rest still in RAM.
    EXPECT_EQ(flashBytes(kStorage, fullPages * 8192),
              Bytes(blinky.stored.begin(), blinky.stored.begin() + fullPages * 8192));
    EXPECT_EQ(chip.flash().word(kStorage + fullPages * 8192), 0xFFFFFFFFu);
    sendData(blinky, total - 7);
    EXPECT_EQ(flashBytes(kStorage, total), blinky.stored);
}

TEST_F(Mvotas, DataIsTakenOnlyInsideATransfer)
{
    // Before any header.
    EXPECT_EQ(send(MVOTA_CMD_FW_DATA, {1, 2, 3, 4}),
              replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_HEADER_INFO, 0));
    EXPECT_TRUE(chip.flash().programLog().empty());

    // Past the announced length.
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    const uint32_t total = static_cast<uint32_t>(blinky.stored.size());
    sendData(blinky, 0, total - 10);
    EXPECT_EQ(send(MVOTA_CMD_FW_DATA, Bytes(11, 0)),
              replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_PKT_LENGTH, total - 10));
    sendData(blinky, total - 10);

    // After VERIFY the transfer is over.
    EXPECT_EQ(send(MVOTA_CMD_FW_VERIFY, {}), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
    EXPECT_EQ(send(MVOTA_CMD_FW_DATA, {1, 2, 3, 4}),
              replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_HEADER_INFO, total));
}

TEST_F(Mvotas, AFailedPageWriteCanBeSentAgain)
{
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    // 16 packets of 512 fill the first page; the 16th writes it.
    sendWithAFailedPageWrite(blinky, 15);
    sendData(blinky, 16 * 512);
    EXPECT_EQ(flashBytes(kStorage, blinky.stored.size()), blinky.stored);
}

TEST_F(Mvotas, ALastPacketOverAPageEndCanBeSentAgain)
{
    // An image whose last packet completes one page and writes the next.
    Update u = blinky;
    u.stored.resize(2 * 8192 + 200);
    u.setField(2, static_cast<uint32_t>(u.stored.size()));
    u.recrc();
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, u.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    const uint32_t lastAt = 2 * 8192 - 100;
    sendData(u, 0, lastAt);
    const Bytes last(u.stored.begin() + lastAt, u.stored.end());

    // The first page write of the packet succeeds, the second fails.
    g_failProgramAfter = 1;
    g_flashChip = &chip;
    failingFlash = g_intFlash;
    failingFlash.flash_write_page = failAfterWrites;
    failingFlash.flash_program_page = failAfterPrograms;
    g_pFlash = &failingFlash;
    EXPECT_EQ(send(MVOTA_CMD_FW_DATA, last),
              replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_FLASH_WRITE_ERROR, lastAt));
    g_pFlash = &g_intFlash;

    EXPECT_EQ(send(MVOTA_CMD_FW_DATA, last),
              replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_SUCCESS, u.stored.size()));
    EXPECT_EQ(flashBytes(kStorage, u.stored.size()), u.stored);
}

TEST_F(Mvotas, VerifyRefusesImagesThatAreNotAuthentic)
{
    struct Case
    {
        const char *what;
        Update u;
    };
    Update changedByte = blinky;
    changedByte.stored[64 + 1000] ^= 0x01; // the header's CRC no longer holds
    Update changedSigned = changedByte;
    changedSigned.recrc(); // CRC right, signature wrong
    Update badSignature = blinky;
    badSignature.stored[5] ^= 0x80;
    badSignature.recrc();
    const Update otherKey = Update::from(readFile(OTA_BLINKY_OTHER_KEY_UPDATE));
    Update otherVersion = blinky; // the version is signed too
    otherVersion.setField(8, blinky.field(8) + 1);
    for (const Case &c :
         {Case{"one changed byte", changedByte},
          Case{"one changed byte, CRC made to fit", changedSigned},
          Case{"a changed signature", badSignature}, Case{"signed with another key", otherKey},
          Case{"another version than signed", otherVersion}})
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(transfer(c.u), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_CRC_ERROR));
        EXPECT_FALSE(descriptorPending());
        EXPECT_EQ(send(MVOTA_CMD_FW_RESET, {}),
                  replyOf(MVOTA_CMD_FW_RESET, MVOTA_STATUS_UNKNOWN_ERROR));
    }
}

TEST_F(Mvotas, ResetActsOnlyAfterAPassedVerify)
{
    EXPECT_EQ(send(MVOTA_CMD_FW_RESET, {}),
              replyOf(MVOTA_CMD_FW_RESET, MVOTA_STATUS_UNKNOWN_ERROR));
    EXPECT_EQ(runTimers(1000), sim::Outcome::Returned);
    EXPECT_TRUE(g_closed.empty());

    // A new header after a passed VERIFY takes the permission back.
    ASSERT_EQ(transfer(blinky), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    EXPECT_EQ(send(MVOTA_CMD_FW_RESET, {}),
              replyOf(MVOTA_CMD_FW_RESET, MVOTA_STATUS_UNKNOWN_ERROR));
}

TEST_F(Mvotas, ANewTransferWithdrawsThePendingDescriptor)
{
    ASSERT_EQ(transfer(blinky), replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
    ASSERT_TRUE(descriptorPending());
    const size_t pageErasesOfTheFlagPage =
        std::count_if(chip.flash().eraseLog().begin(), chip.flash().eraseLog().end(),
                      [](const auto &e) { return e.instance == 0 && e.page == 3; });
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    EXPECT_FALSE(descriptorPending());
    // Withdrawn without erasing the flag page: the image record stays.
    EXPECT_EQ(std::count_if(chip.flash().eraseLog().begin(), chip.flash().eraseLog().end(),
                            [](const auto &e) { return e.instance == 0 && e.page == 3; }),
              static_cast<long>(pageErasesOfTheFlagPage));
    EXPECT_EQ(model.boot().hostBuild, "ota_server_demo");
}

TEST_F(Mvotas, AFailedDescriptorWriteIsNotASuccess)
{
    ASSERT_EQ(send(MVOTA_CMD_FW_HEADER, blinky.header),
              replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0));
    sendData(blinky);
    // The flag page is erased, then its programming fails: as if power
    // went between the two.
    chip.flash().failNextProgram(3);
    EXPECT_EQ(send(MVOTA_CMD_FW_VERIFY, {}),
              replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_FLASH_WRITE_ERROR));
    EXPECT_FALSE(descriptorPending());
    EXPECT_EQ(send(MVOTA_CMD_FW_RESET, {}),
              replyOf(MVOTA_CMD_FW_RESET, MVOTA_STATUS_UNKNOWN_ERROR));
    // The flag page is erased; the running image still boots.
    const auto boot = model.boot();
    EXPECT_EQ(boot.kind, MultibootModel::Boot::Kind::Image);
    EXPECT_EQ(boot.hostBuild, "ota_server_demo");
}

TEST_F(Mvotas, OnlyAStartedConnectionDrivesAnUpdate)
{
    // Connection 3 was never started (no bonded, encrypted subscription);
    // ids 0 and 9 have no entry at all.
    runFirmware([] { mvotas_start(9, kResetEvt, kDisconnectEvt, 1); });
    for (dmConnId_t id : {dmConnId_t{3}, dmConnId_t{0}, dmConnId_t{9}})
    {
        write(packet(MVOTA_CMD_FW_HEADER, blinky.header), id);
    }
    EXPECT_TRUE(g_notifications.empty());
    EXPECT_TRUE(chip.flash().eraseLog().empty());

    // Stopped, the connection no longer gets replies or drives anything.
    runFirmware([] { mvotas_stop(kConn); });
    write(packet(MVOTA_CMD_FW_HEADER, blinky.header));
    EXPECT_TRUE(g_notifications.empty());
    EXPECT_TRUE(chip.flash().eraseLog().empty());
}

// ---- Power lost at every flash step of an update ----

using FlashOp = sim::FlashArray::Operation;

std::string describe(const FlashOp &op)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%s at 0x%X%s",
                  op.kind == FlashOp::Kind::Program ? "program" : "erase", op.address,
                  op.kind == FlashOp::Kind::Program
                      ? (" (" + std::to_string(op.words) + " words)").c_str()
                      : "");
    return text;
}

class MvotasPowerLoss : public Mvotas
{
  protected:
    // Header, data and verify in one firmware run, each packet written whole
    // whatever the replies; the replies.
    std::vector<Bytes> updateInOneRun(const Update &u)
    {
        std::vector<Bytes> packets = {packet(MVOTA_CMD_FW_HEADER, u.header)};
        for (size_t at = 0; at < u.stored.size(); at += 512)
        {
            const size_t n = std::min<size_t>(512, u.stored.size() - at);
            packets.push_back(
                packet(MVOTA_CMD_FW_DATA, Bytes(u.stored.begin() + at, u.stored.begin() + at + n)));
        }
        packets.push_back(packet(MVOTA_CMD_FW_VERIFY, {}));
        const size_t before = g_notifications.size();
        runFirmware(
            [&]
            {
                for (Bytes &p : packets)
                {
                    mvotas_write_cback(kConn, MVOTAS_RX_HDL, 0x52, 0,
                                       static_cast<uint16_t>(p.size()), p.data(), nullptr);
                }
            },
            120 * sim::kNsPerSec);
        std::vector<Bytes> replies;
        for (size_t i = before; i < g_notifications.size(); i++)
        {
            replies.push_back(g_notifications[i].value);
        }
        return replies;
    }

    // The first reply of `replies` that a whole update of `u` does not get
    // (empty for a reply missing); none when all are as they should be.
    std::optional<Bytes> firstUnexpectedReply(const std::vector<Bytes> &replies, const Update &u)
    {
        const std::vector<Bytes> expected = accepted(u);
        for (size_t i = 0; i < std::max(replies.size(), expected.size()); i++)
        {
            if (i >= replies.size())
            {
                return Bytes{};
            }
            if (i >= expected.size() || replies[i] != expected[i])
            {
                return replies[i];
            }
        }
        return std::nullopt;
    }

    // What a whole update of `u` is answered.
    std::vector<Bytes> accepted(const Update &u)
    {
        std::vector<Bytes> r = {replyOf(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS, 0)};
        for (size_t at = 512; at < u.stored.size() + 512; at += 512)
        {
            r.push_back(replyOf(MVOTA_CMD_FW_DATA, MVOTA_STATUS_SUCCESS,
                                static_cast<uint32_t>(std::min(at, u.stored.size()))));
        }
        r.push_back(replyOf(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS));
        return r;
    }

    // Power comes back: the bootloader runs, then the image it boots starts
    // with its RAM lost and a phone subscribed again.
    MultibootModel::Boot powerUp()
    {
        chip.flash().array().restorePower();
        const MultibootModel::Boot boot = model.boot();
        runFirmware(
            [this]
            {
                MvotasResetState();
                mv_multiboot_reset_state();
                WsfTimerInit();
                mvotas_init(kHandler, &cfg);
                mvotas_start(kConn, kResetEvt, kDisconnectEvt, 1);
            });
        return boot;
    }

    // Every flash call of an update and the bootloader's install of it (the
    // reset after VERIFY stands for the phone's RESET), from where the
    // board is now.
    std::vector<FlashOp> stepsOfAnUpdate(const Update &u)
    {
        const size_t before = chip.flash().array().operations().size();
        EXPECT_EQ(firstUnexpectedReply(updateInOneRun(u), u), std::nullopt);
        EXPECT_EQ(model.boot().hostBuild, "ota_blinky_demo");
        const auto &ops = chip.flash().array().operations();
        return std::vector<FlashOp>(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end());
    }

    Update second = Update::from(readFile(OTA_SERVER_UPDATE));
};

// Power fails at each flash call of an update and its install (and in the
// middle of each program call); at the next power-up the board boots the old
// image or the new one, and then takes and boots a second signed update.
TEST_F(MvotasPowerLoss, TheNextUpdateIsTakenAfterAPowerLossAtEveryStep)
{
    ASSERT_EQ(second.image(), server);
    const std::vector<FlashOp> steps = stepsOfAnUpdate(blinky);

    // The steps: the server's storage erase and writes, the descriptor on
    // the flag page, the bootloader's copy, its flag page erase, its record
    // write, its pointer clear.
    const auto has = [&](FlashOp::Kind kind, uint32_t from, uint32_t to)
    {
        return std::any_of(steps.begin(), steps.end(),
                           [&](const FlashOp &op)
                           { return op.kind == kind && op.address >= from && op.address < to; });
    };
    const auto flagPageSteps = std::count_if(
        steps.begin(), steps.end(), [](const FlashOp &op) { return op.address == 0x6000; });
    EXPECT_TRUE(has(FlashOp::Kind::PageErase, kStorage, 0x100000));
    EXPECT_TRUE(has(FlashOp::Kind::Program, kStorage, 0x100000));
    EXPECT_TRUE(has(FlashOp::Kind::PageErase, 0x8000, kStorage));
    EXPECT_TRUE(has(FlashOp::Kind::Program, 0x8000, kStorage));
    EXPECT_EQ(flagPageSteps, 4) << "erase and program for the descriptor, then for the record";
    EXPECT_TRUE(has(FlashOp::Kind::Program, 0x6100, 0x6104));

    struct Cut
    {
        size_t after;       // flash calls done before power goes
        uint32_t tornWords; // of the call it meets, when a program
    };
    std::vector<Cut> cuts;
    for (size_t i = 0; i < steps.size(); i++)
    {
        cuts.push_back({i, 0});
        if (steps[i].kind != FlashOp::Kind::Program)
        {
            continue;
        }
        // On the flag page: inside the record, and with the pointer word
        // programmed but not the descriptor; elsewhere: half of the words.
        const std::vector<uint32_t> torn = steps[i].address == 0x6000
                                               ? std::vector<uint32_t>{4, 0x41}
                                               : std::vector<uint32_t>{steps[i].words / 2};
        for (uint32_t words : torn)
        {
            if (words > 0 && words < steps[i].words)
            {
                cuts.push_back({i, words});
            }
        }
    }

    for (const Cut &cut : cuts)
    {
        SCOPED_TRACE("power lost at flash call " + std::to_string(cut.after) + ", " +
                     describe(steps[cut.after]) +
                     (cut.tornWords ? ", after " + std::to_string(cut.tornWords) + " words" : ""));
        // The board as production leaves it.
        model.flashImage(0x8000, server);
        powerUp();

        chip.flash().array().cutPowerAfter(static_cast<unsigned>(cut.after), cut.tornWords);
        updateInOneRun(blinky);
        model.boot();
        ASSERT_TRUE(chip.flash().array().powerLost());

        const MultibootModel::Boot afterCut = powerUp();
        ASSERT_EQ(afterCut.kind, MultibootModel::Boot::Kind::Image);
        EXPECT_TRUE(afterCut.hostBuild == "ota_server_demo" ||
                    afterCut.hostBuild == "ota_blinky_demo");

        EXPECT_EQ(firstUnexpectedReply(updateInOneRun(second), second), std::nullopt);
        const MultibootModel::Boot next = model.boot();
        ASSERT_FALSE(next.steps.empty());
        EXPECT_EQ(next.steps.back(), "boots the image at 0x8000 from its record");
        EXPECT_NE(std::find(next.steps.begin(), next.steps.end(), "image record rewritten"),
                  next.steps.end());
        EXPECT_EQ(next.hostBuild, "ota_server_demo");
        EXPECT_EQ(flashBytes(0x8000, second.image().size()), second.image());
    }
}

} // namespace
