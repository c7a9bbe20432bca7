// The EM9304 model on its own: the test is the SPI master, exchanging bytes
// with the model and moving the chip-select and reset pads from outside the
// chip, in virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/board.hpp"
#include "sim/controller/hci.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/em9304/patch_reference.hpp"
#include "sim/orvane2/chip.hpp"
#include "test_bytes.hpp"

namespace
{

using Bytes = std::vector<uint8_t>;
using sim::em9304::Container;
using sim::em9304::Em9304Model;
using sim::em9304::kReferenceContainers;

constexpr sim::Time kUs = sim::kNsPerUs;
constexpr sim::Time kMs = sim::kNsPerMs;



Bytes command(uint16_t opcode, const Bytes &params)
{
    Bytes b = {1, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
               static_cast<uint8_t>(params.size())};
    b.insert(b.end(), params.begin(), params.end());
    return b;
}

struct Transaction
{
    uint8_t status = 0;
    uint8_t answer = 0; // free space or burst length
    Bytes data;         // the burst read
};

class Em9304ModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Chip select idle high, reset released: the model boots.
        chip.gpio().setInput(Em9304Model::kCsPad, true);
        chip.gpio().setInput(Em9304Model::kResetPad, true);
        advance(10 * kMs);
    }

    void advance(sim::Time dt) { board.clock().advanceTo(board.clock().now() + dt); }
    void cs(bool active)
    {
        chip.gpio().setInput(Em9304Model::kCsPad, !active);
        advance(1 * kUs);
    }
    bool ready() { return chip.gpio().padLevel(Em9304Model::kReadyPad); }

    // Waits (bounded) for the ready line.
    bool waitReady(sim::Time limit = 2 * kMs)
    {
        for (sim::Time t = 0; t < limit && !ready(); t += 1 * kUs)
        {
            advance(1 * kUs);
        }
        return ready();
    }

    // A write transaction of at most the space given; returns what the
    // header exchange answered.
    Transaction write(const Bytes &bytes)
    {
        Transaction t;
        cs(true);
        EXPECT_TRUE(waitReady());
        t.status = em.exchange(0x42);
        t.answer = em.exchange(0x00);
        for (std::size_t i = 0; i < bytes.size(); i++)
        {
            em.exchange(bytes[i]);
        }
        cs(false);
        return t;
    }

    // A read transaction: the whole burst the header announces.
    Transaction read()
    {
        Transaction t;
        cs(true);
        t.status = em.exchange(0x81);
        t.answer = em.exchange(0x00);
        for (unsigned i = 0; i < t.answer; i++)
        {
            t.data.push_back(em.exchange(0x00));
        }
        cs(false);
        return t;
    }

    // Reads every burst pending, letting the ready line come back between.
    std::vector<Bytes> drain()
    {
        std::vector<Bytes> bursts;
        advance(100 * kUs);
        while (ready())
        {
            bursts.push_back(read().data);
            advance(10 * kUs);
        }
        return bursts;
    }

    // Sends a command whole and returns its Command Complete parameters.
    Bytes roundTrip(uint16_t opcode, const Bytes &params)
    {
        write(command(opcode, params));
        for (const Bytes &b : drain())
        {
            if (b.size() >= 6 && b[0] == 4 && b[1] == 0x0E && testsupport::get16(b, 4) == opcode)
            {
                return Bytes(b.begin() + 3, b.end());
            }
        }
        return {};
    }

    sim::Board board;
    sim::orvane2::Chip chip{board};
    Em9304Model em{chip};
};

TEST_F(Em9304ModelTest, ResetHoldsItSilentAndReleaseAnnouncesActiveState)
{
    // SetUp's boot left the announcement waiting.
    EXPECT_TRUE(ready());
    EXPECT_EQ(drain(), (std::vector<Bytes>{{0x04, 0xFF, 0x01, 0x01}}));
    EXPECT_FALSE(ready());

    chip.gpio().setInput(Em9304Model::kResetPad, false);
    advance(1 * kUs);
    EXPECT_TRUE(em.inReset());
    cs(true);
    advance(1 * kMs);
    EXPECT_FALSE(ready()) << "no ready line in reset";
    EXPECT_EQ(em.exchange(0x42), 0x00);
    EXPECT_GT(em.strayBytes(), 0u);
    cs(false);

    // Released: silent for the boot time, then the announcement.
    chip.gpio().setInput(Em9304Model::kResetPad, true);
    advance(4 * kMs);
    EXPECT_FALSE(ready());
    advance(2 * kMs);
    EXPECT_TRUE(em.active());
    EXPECT_EQ(drain(), (std::vector<Bytes>{{0x04, 0xFF, 0x01, 0x01}}));
    EXPECT_EQ(em.resets(), 1u);
}

TEST_F(Em9304ModelTest, WriteHeaderAnswersStatusAndSpaceAndPacketsSpanTransactions)
{
    drain();
    em.setRxSpace(7);
    // HCI Reset, 4 bytes with its indicator, cut 1 + 3 across two writes.
    const Bytes reset = command(0x0C03, {});
    Transaction first = write({reset[0]});
    EXPECT_EQ(first.status, Em9304Model::kStatusReady);
    EXPECT_EQ(first.answer, 7);
    EXPECT_TRUE(em.commands().empty()) << "half a packet is not a command yet";
    write({reset[1], reset[2], reset[3]});
    ASSERT_EQ(em.commands().size(), 1u);
    EXPECT_EQ(em.commands()[0].opcode, 0x0C03);
    EXPECT_EQ(em.writeChunks(), (std::vector<std::size_t>{1, 3}));

    // Bytes beyond the space given are dropped and counted.
    const Bytes rand = command(0x2018, {});
    em.setRxSpace(2);
    write(rand);
    EXPECT_EQ(em.overruns(), 2u);
    EXPECT_EQ(em.commands().size(), 1u);
}

TEST_F(Em9304ModelTest, ReadyRisesOnChipSelectOnlyAfterTheWakeLatency)
{
    drain();
    cs(true);
    EXPECT_FALSE(ready());
    advance(5 * kUs);
    EXPECT_FALSE(ready());
    advance(10 * kUs);
    EXPECT_TRUE(ready());
    cs(false);
    EXPECT_FALSE(ready()) << "drops when chip select rises";

    // With sleep enabled the EM9304 takes longer to wake.
    EXPECT_EQ(roundTrip(0xFC2D, {0x01}), (Bytes{0x01, 0x2D, 0xFC, 0x00}));
    EXPECT_TRUE(em.sleepEnabled());
    cs(true);
    advance(100 * kUs);
    EXPECT_FALSE(ready());
    advance(150 * kUs);
    EXPECT_TRUE(ready());
    cs(false);

    // An EM9304 that has no room never gets ready for a write.
    em.setRxSpace(0);
    cs(true);
    advance(1 * kMs);
    EXPECT_FALSE(ready());
    cs(false);
}

TEST_F(Em9304ModelTest, OneBurstPerPacketAndPerReadyEdgeWithLongPacketsSplit)
{
    drain();
    const unsigned edges = em.readyEdges();
    em.emitEvent(0xFF, {0x02, 0x01, 0x07});
    em.emitEvent(0xFF, Bytes(255, 0xA5)); // 258 bytes with indicator and header
    em.emitEvent(0xFF, {0x01});
    advance(100 * kUs);

    const std::vector<Bytes> bursts = drain();
    ASSERT_EQ(bursts.size(), 4u);
    EXPECT_EQ(bursts[0], (Bytes{0x04, 0xFF, 0x03, 0x02, 0x01, 0x07}));
    EXPECT_EQ(bursts[1].size(), 255u);
    EXPECT_EQ(Bytes(bursts[1].begin(), bursts[1].begin() + 4), (Bytes{0x04, 0xFF, 0xFF, 0xA5}));
    EXPECT_EQ(bursts[2], (Bytes{0xA5, 0xA5, 0xA5}));
    EXPECT_EQ(bursts[3], (Bytes{0x04, 0xFF, 0x01, 0x01}));
    EXPECT_EQ(em.readyEdges() - edges, 4u) << "a fresh edge for every burst";
    EXPECT_EQ(em.burstsRead().back(), bursts[3]);

    // Nothing left: a read header announces an empty burst.
    cs(true);
    EXPECT_EQ(em.exchange(0x81), 0x00) << "status without the ready line";
    EXPECT_EQ(em.exchange(0x00), 0u);
    cs(false);
}

TEST(Em9304Model, AclBuffersAreAtMost251Bytes)
{
    sim::Board board;
    sim::orvane2::Chip chip{board};
    sim::em9304::Em9304Config config;
    config.controller.aclBufSize = 300;
    Em9304Model em{chip, config};
    EXPECT_EQ(em.controller().config().aclBufSize, 251u);
    EXPECT_TRUE(em.inReset()) << "pad 42 reads low at power-on";
}

TEST_F(Em9304ModelTest, VendorPowerLevelsAndTransmitterTest)
{
    drain();
    EXPECT_EQ(roundTrip(0xFC26, {17}), (Bytes{0x01, 0x26, 0xFC, 0x00}));
    EXPECT_EQ(em.txPowerLevel(), 17);
    EXPECT_EQ(em.controller().txPowerDbm(), 6);
    EXPECT_EQ(roundTrip(0xFC26, {18}), (Bytes{0x01, 0x26, 0xFC, 0x12}));
    EXPECT_EQ(em.txPowerLevel(), 17);
    EXPECT_EQ(roundTrip(0xFC26, {0}), (Bytes{0x01, 0x26, 0xFC, 0x00}));
    EXPECT_EQ(em.controller().txPowerDbm(), -34);
    // The vendor level survives HCI Reset.
    roundTrip(0x0C03, {});
    EXPECT_EQ(em.controller().txPowerDbm(), -34);

    // Continuous wave on 2440 MHz, then the EM9304's test-mode notice.
    write(command(0xFC11, {4, 19, 0, 0}));
    const std::vector<Bytes> bursts = drain();
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0], (Bytes{0x04, 0x0E, 0x04, 0x01, 0x11, 0xFC, 0x00}));
    EXPECT_EQ(bursts[1], (Bytes{0x04, 0xFF, 0x01, 0x03}));
    EXPECT_TRUE(em.controller().inTestMode());
    EXPECT_EQ(em.testMode(), 4);
    EXPECT_EQ(roundTrip(0xFC12, {}), (Bytes{0x01, 0x12, 0xFC, 0x00}));
    EXPECT_FALSE(em.controller().inTestMode());
    // A mode other than 1 or 4 is refused.
    EXPECT_EQ(roundTrip(0xFC11, {2, 0, 0, 0}), (Bytes{0x01, 0x11, 0xFC, 0x12}));
}

// ---- Patch store ---------------------------------------------------------

// The records of reference container `index`, as the images carry them.
std::vector<Bytes> recordsOf(std::size_t index, uint8_t target = 0)
{
    const auto &r = kReferenceContainers[index];
    std::vector<Bytes> out;
    Bytes first = {target};
    for (int i = 0; i < 4; i++)
    {
        first.push_back(static_cast<uint8_t>(r.size >> (8 * i)));
    }
    const std::size_t head = std::min<std::size_t>(59, r.size);
    first.insert(first.end(), r.image, r.image + head);
    out.push_back(command(0xFC27, first));
    for (std::size_t at = head; at < r.size; at += 64)
    {
        const std::size_t n = std::min<std::size_t>(64, r.size - at);
        out.push_back(command(0xFC28, Bytes(r.image + at, r.image + at + n)));
    }
    return out;
}

TEST_F(Em9304ModelTest, QueryDescribesEachContainerAtItsOffsets)
{
    drain();
    Container user;
    user.address = 0x00300000;
    user.size = 0x1234;
    user.buildNumber = 3089;
    user.userBuildNumber = 1;
    user.version = 3;
    user.type = 11;
    user.id = 99;
    std::vector<Container> store = Em9304Model::factoryContainers();
    store.push_back(user);
    em.setContainers(store);

    const Bytes r = roundTrip(0xFC34, {0x02, 0x00});
    // Reply bytes from the event code on: the offsets the patch manager
    // reads are those of the whole packet, indicator included.
    Bytes packet = {0x04, 0x0E, 0x20};
    packet.insert(packet.end(), r.begin(), r.end());
    ASSERT_EQ(packet.size(), 35u);
    EXPECT_EQ(packet[6], 0x00);
    EXPECT_EQ(testsupport::get16(packet, 7), 3u);
    EXPECT_EQ(testsupport::get32(packet, 15), 0x00300000u);
    EXPECT_EQ(testsupport::get32(packet, 19), 0x1234u);
    EXPECT_EQ(testsupport::get16(packet, 27), 3089u);
    EXPECT_EQ(testsupport::get16(packet, 29), 1u);
    EXPECT_EQ(packet[32], 3);
    EXPECT_EQ(packet[33], 11);
    EXPECT_EQ(packet[34], 99);
    // Beyond the list: status 0x12, still the count.
    const Bytes beyond = roundTrip(0xFC34, {0x03, 0x00});
    ASSERT_EQ(beyond.size(), 32u);
    EXPECT_EQ(beyond[3], 0x12);
    EXPECT_EQ(testsupport::get16(beyond, 4), 3u);
}

TEST_F(Em9304ModelTest, WrittenContainerIsCheckedStoredAndSeenAfterTheNextBoot)
{
    drain();
    EXPECT_EQ(roundTrip(0xFC2B, {0x07}), (Bytes{0x01, 0x2B, 0xFC, 0x00}));
    // Container 3 of the images: nine records, answered 2 ... 2, 1.
    const std::vector<Bytes> records = recordsOf(3);
    ASSERT_EQ(records.size(), 9u);
    for (std::size_t i = 0; i < records.size(); i++)
    {
        const uint16_t opcode = i == 0 ? 0xFC27 : 0xFC28;
        const Bytes r = roundTrip(opcode, Bytes(records[i].begin() + 4, records[i].end()));
        ASSERT_EQ(r.size(), 5u) << i;
        EXPECT_EQ(r[3], 0x00) << i;
        EXPECT_EQ(r[4], i + 1 == records.size() ? 1 : 2) << i;
    }
    EXPECT_EQ(em.containersWritten(), 1u);
    ASSERT_EQ(em.containers().size(), 3u);
    const Container &c = em.containers().back();
    EXPECT_TRUE(c.matchesReference);
    EXPECT_EQ(em.referenceMismatches(), 0u);
    EXPECT_EQ(c.address, Em9304Model::kIramBase);
    EXPECT_EQ(c.id, 31);
    EXPECT_EQ(c.type, 2);
    EXPECT_EQ(em.visibleContainers().size(), 2u) << "not before the next boot";

    // CPU reset: its Command Complete, then the core restarts and announces
    // itself; the new container is listed.
    write(command(0xFC32, {}));
    advance(5 * kMs);
    const std::vector<Bytes> bursts = drain();
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0], (Bytes{0x04, 0x0E, 0x04, 0x01, 0x32, 0xFC, 0x00}));
    EXPECT_EQ(bursts[1], (Bytes{0x04, 0xFF, 0x01, 0x01}));
    EXPECT_EQ(em.cpuResets(), 1u);
    EXPECT_EQ(em.visibleContainers().size(), 3u);
    EXPECT_EQ(em.memoryEnables(), 0u) << "the restart clears the enables";
}

TEST_F(Em9304ModelTest, PatchWritesAreRefusedWithoutAccessOrWithABrokenImage)
{
    drain();
    const std::vector<Bytes> records = recordsOf(0);
    const Bytes params(records[0].begin() + 4, records[0].end());
    // Instruction RAM access off.
    EXPECT_EQ(roundTrip(0xFC27, params), (Bytes{0x01, 0x27, 0xFC, 0x0C, 0x00}));
    // A continue without a write before it.
    EXPECT_EQ(roundTrip(0xFC28, {1, 2, 3}), (Bytes{0x01, 0x28, 0xFC, 0x0C, 0x00}));

    roundTrip(0xFC2B, {0x07});
    Bytes broken = params;
    broken.back() ^= 0x01; // the CRC no longer matches
    EXPECT_EQ(roundTrip(0xFC27, broken), (Bytes{0x01, 0x27, 0xFC, 0x12, 0x00}));
    EXPECT_EQ(em.containersWritten(), 0u);
    EXPECT_EQ(roundTrip(0xFC27, params), (Bytes{0x01, 0x27, 0xFC, 0x00, 0x01}));
    EXPECT_EQ(em.containersWritten(), 1u);
}

TEST_F(Em9304ModelTest, WriteAtAddressInvalidatesOnlyAContainerHeader)
{
    drain();
    Container user;
    user.address = 0x00300000;
    user.size = 0x0100;
    user.userBuildNumber = 1;
    user.type = 11;
    user.id = 99;
    std::vector<Container> store = Em9304Model::factoryContainers();
    store.push_back(user);
    em.setContainers(store);

    auto invalidate = [](uint32_t address, uint32_t word)
    {
        Bytes p;
        for (uint32_t v : {address, 0x656D3933u, word})
        {
            for (int i = 0; i < 4; i++)
            {
                p.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        }
        return p;
    };
    // Not a container's address, then the wrong size.
    EXPECT_EQ(roundTrip(0xFC22, invalidate(0x00300004, 0x36000100)),
              (Bytes{0x01, 0x22, 0xFC, 0x12}));
    EXPECT_EQ(roundTrip(0xFC22, invalidate(0x00300000, 0x36000200)),
              (Bytes{0x01, 0x22, 0xFC, 0x12}));
    EXPECT_FALSE(em.containers()[2].invalidated);
    EXPECT_EQ(roundTrip(0xFC22, invalidate(0x00300000, 0x36000100)),
              (Bytes{0x01, 0x22, 0xFC, 0x00}));
    EXPECT_TRUE(em.containers()[2].invalidated);
    EXPECT_EQ(em.visibleContainers().size(), 3u) << "still listed until the next boot";

    chip.gpio().setInput(Em9304Model::kResetPad, false);
    advance(1 * kMs);
    chip.gpio().setInput(Em9304Model::kResetPad, true);
    advance(10 * kMs);
    EXPECT_EQ(em.visibleContainers().size(), 2u);
}

TEST_F(Em9304ModelTest, HooksDropAndMalformReplies)
{
    drain();
    em.dropReplies(0xFC2D, 1);
    write(command(0xFC2D, {0x00}));
    EXPECT_TRUE(drain().empty());
    em.malformNextReply(0xFC2D);
    EXPECT_EQ(roundTrip(0xFC2D, {0x00}), (Bytes{0x00, 0x2D, 0xFC, 0x00}));
    EXPECT_EQ(roundTrip(0xFC2D, {0x00}), (Bytes{0x01, 0x2D, 0xFC, 0x00}));

    em.setStatusOverride(0x00);
    cs(true);
    EXPECT_TRUE(waitReady());
    EXPECT_EQ(em.exchange(0x42), 0x00);
    cs(false);
}

} // namespace
