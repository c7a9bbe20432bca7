// The MVDTP service as a client finds it, PDU by PDU against the real
// attribute server: the service and its range, the three declarations with
// their properties, value handles and 128-bit UUIDs, the Tx value reported
// with the 16-bit type 0x0012, and the Rx and Ack values taking writes of up
// to 512 bytes for the write callback while storing none themselves.
#include "att_fixture.hpp"
#include "svc_mvdtps.h"

#include <vector>

namespace
{

using namespace atttest;
using namespace hcitest;

struct Write
{
    uint16_t handle;
    Bytes value;
};
std::vector<Write> g_writes;

uint8_t recordWrite(dmConnId_t, uint16_t handle, uint8_t, uint16_t, uint16_t len, uint8_t *pValue,
                    attsAttr_t *)
{
    g_writes.push_back({handle, Bytes(pValue, pValue + len)});
    return ATT_SUCCESS;
}

// The vendor UUID with its 16-bit part, as attribute values hold it.
Bytes mvUuid(uint16_t part)
{
    return {uint8_t(part), uint8_t(part >> 8),
            0x2E,          0xC7,
            0x8A,          0x0E,
            0x73,          0x90,
            0xE1,          0x11,
            0xC2,          0x08,
            0x60,          0x27,
            0x00,          0x00};
}

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes writeCmd(uint16_t handle, const Bytes &value)
{
    return cat({0x52, uint8_t(handle), uint8_t(handle >> 8)}, value);
}

class SvcMvdtpsTest : public AttTest
{
  protected:
    void SetUp() override
    {
        AttTest::SetUp();
        // The ATT fixture's own database has a vendor service too.
        AttsRemoveGroup(0x0001);
        AttsRemoveGroup(0x0010);
        AttsRemoveGroup(0x0020);
        g_writes.clear();
        SvcMvdtpsAddGroup();
    }
    void TearDown() override
    {
        SvcMvdtpsRemoveGroup();
        SvcMvdtpsResetState();
        AttTest::TearDown();
    }
};

TEST_F(SvcMvdtpsTest, ServiceAndDeclarationsAsAClientDiscoversThem)
{
    // Find By Type Value for the service UUID: 0x0800 to 0x0808.
    EXPECT_EQ(exchange(cat({0x06, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28}, mvUuid(0x1011))),
              (Bytes{0x07, 0x00, 0x08, 0x08, 0x08}));
    // The declarations: properties, value handle, 128-bit UUID (one per
    // response, 21 bytes each).
    struct Decl
    {
        uint16_t start;
        Bytes entry;
    };
    const Decl decls[] = {
        {0x0800, cat({0x01, 0x08, 0x04, 0x02, 0x08}, mvUuid(0x0011))},
        {0x0802, cat({0x03, 0x08, 0x10, 0x04, 0x08}, mvUuid(0x0012))},
        {0x0804, cat({0x06, 0x08, 0x14, 0x07, 0x08}, mvUuid(0x0013))},
    };
    for (const Decl &d : decls)
    {
        EXPECT_EQ(exchange({0x08, uint8_t(d.start), uint8_t(d.start >> 8), 0x08, 0x08, 0x03, 0x28}),
                  cat({0x09, 21}, d.entry))
            << d.start;
    }
    EXPECT_EQ(exchange({0x08, 0x07, 0x08, 0x08, 0x08, 0x03, 0x28}),
              (Bytes{0x01, 0x08, 0x07, 0x08, 0x0A}));
}

TEST_F(SvcMvdtpsTest, TheTxValueHasTheSixteenBitType0x0012AndTheCccsFollowTheirValues)
{
    // Find Information: the Rx value alone (128-bit), then 16-bit types.
    EXPECT_EQ(exchange({0x04, 0x02, 0x08, 0x08, 0x08}),
              cat({0x05, 0x02, 0x02, 0x08}, mvUuid(0x0011)));
    EXPECT_EQ(exchange({0x04, 0x03, 0x08, 0x08, 0x08}),
              (Bytes{0x05, 0x01, 0x03, 0x08, 0x03, 0x28, 0x04, 0x08, 0x12, 0x00, 0x05, 0x08, 0x02,
                     0x29, 0x06, 0x08, 0x03, 0x28}));
    EXPECT_EQ(exchange({0x04, 0x08, 0x08, 0x08, 0x08}),
              (Bytes{0x05, 0x01, 0x08, 0x08, 0x02, 0x29}));
    // Nobody reads or writes the Tx value itself.
    EXPECT_EQ(exchange({0x0A, 0x04, 0x08}), (Bytes{0x01, 0x0A, 0x04, 0x08, 0x02}));
    EXPECT_EQ(exchange({0x12, 0x04, 0x08, 0x01}), (Bytes{0x01, 0x12, 0x04, 0x08, 0x03}));
}

// Rx and Ack take whole chunks for the write callback. Without one
// (none registered yet, or registered as none) a write is dropped: nothing
// is stored in the table, whose one-byte values would not hold a chunk
// (AddressSanitizer would report the overrun), and the server goes on.
TEST_F(SvcMvdtpsTest, ChunksWithoutACallbackAreDroppedAndNothingIsStored)
{
    const Bytes chunk(200, 0x5A);
    for (bool registered : {false, true})
    {
        if (registered)
        {
            SvcMvdtpsCbackRegister(nullptr, nullptr);
        }
        peerSends(writeCmd(MVDTPS_RX_HDL, chunk));
        peerSends(writeCmd(MVDTPS_ACK_HDL, chunk));
        EXPECT_EQ(exchange({0x12, 0x02, 0x08, 0x01, 0x02}), (Bytes{0x13})) << registered;
    }
    EXPECT_TRUE(g_writes.empty());
    uint8_t value[2] = {1, 2};
    EXPECT_EQ(ATT_ERR_HANDLE, AttsSetAttr(MVDTPS_RX_HDL, sizeof(value), value));
    EXPECT_EQ(ATT_ERR_HANDLE, AttsSetAttr(MVDTPS_ACK_HDL, sizeof(value), value));
}

TEST_F(SvcMvdtpsTest, ChunksGoToTheWriteCallbackByHandle)
{
    SvcMvdtpsCbackRegister(nullptr, recordWrite);
    peerSends(writeCmd(MVDTPS_RX_HDL, {0x01, 0x02, 0x03}));
    peerSends(writeCmd(MVDTPS_ACK_HDL, {0x05, 0x00, 0x00, 0x20, 0x00}));
    // A long write request up to the 512-byte maximum also reaches it.
    const Bytes part(18, 0xA5);
    uint16_t offset = 0;
    for (; offset + part.size() <= 512; offset = uint16_t(offset + part.size()))
    {
        EXPECT_EQ(exchange(cat({0x16, 0x02, 0x08, uint8_t(offset), uint8_t(offset >> 8)}, part))[0],
                  0x17);
    }
    EXPECT_EQ(exchange({0x18, 0x01}), (Bytes{0x19}));
    completeAll();
    ASSERT_GE(g_writes.size(), 2u);
    EXPECT_EQ(MVDTPS_RX_HDL, g_writes[0].handle);
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03}), g_writes[0].value);
    EXPECT_EQ(MVDTPS_ACK_HDL, g_writes[1].handle);
    EXPECT_EQ((Bytes{0x05, 0x00, 0x00, 0x20, 0x00}), g_writes[1].value);
    size_t queued = 0;
    for (size_t i = 2; i < g_writes.size(); i++)
    {
        EXPECT_EQ(MVDTPS_RX_HDL, g_writes[i].handle);
        queued += g_writes[i].value.size();
    }
    EXPECT_EQ(offset, queued);
}

} // namespace
