// The GAP and GATT services as a peer sees them: the services and their
// ranges, every characteristic declaration pointing at the attribute after
// it, the values and permissions, and the central-address-resolution value
// following SvcCoreGapCentAddrResUpdate.
#include "att_fixture.hpp"
#include "svc_core.h"
#include "test_bytes.hpp"

namespace
{

using namespace atttest;
using namespace hcitest;

// Each test sees only the core services in the fixture's server. Every exchange is compared with a
// whole response PDU.
class SvcCoreTest : public AttTest
{
  protected:
    void SetUp() override
    {
        AttTest::SetUp();
        // The ATT fixture's own database takes the same handles.
        AttsRemoveGroup(0x0001);
        AttsRemoveGroup(0x0010);
        AttsRemoveGroup(0x0020);
        SvcCoreAddGroup();
    }
};

// An ATT Error Response: 0x01, the request's opcode, the handle little-endian, then the error
// code.
Bytes err(uint8_t opcode, uint16_t handle, uint8_t code)
{
    return {0x01, opcode, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), code};
}

// An ATT Read Request (0x0A) for one handle, little-endian.
Bytes readReq(uint16_t handle)
{
    return {0x0A, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
}

// One 7-byte entry of a Read By Type response for 0x2803: handle, properties, value handle, UUID.
struct Decl
{
    uint16_t handle;
    uint8_t properties;
    uint16_t valueHandle;
    uint16_t uuid;
};

// Every characteristic declaration, found as a client discovers them: Read
// By Type from the handle after the last one found until "not found".
std::vector<Decl> discoverDeclarations()
{
    std::vector<Decl> found;
    uint16_t start = 0x0001;
    // At most ten requests are made, so a server that never answers "not found" ends the loop with
    // a failure instead of hanging.
    for (int guard = 0; guard < 10; guard++)
    {
        const Bytes rsp = exchange({0x08, static_cast<uint8_t>(start),
                                    static_cast<uint8_t>(start >> 8), 0xFF, 0xFF, 0x03, 0x28});
        if (rsp.size() < 2 || rsp[0] != 0x09)
        {
            EXPECT_EQ(rsp, err(0x08, start, 0x0A));
            return found;
        }
        EXPECT_EQ(rsp[1], 7); // 16-bit characteristic UUIDs only
        // Entries are 7 bytes each. The next request starts at the handle after the last
        // declaration found.
        for (size_t at = 2; at + 7 <= rsp.size(); at += 7)
        {
            Decl d;
            d.handle = testsupport::get16(rsp, at);
            d.properties = rsp[at + 2];
            d.valueHandle = testsupport::get16(rsp, at + 3);
            d.uuid = testsupport::get16(rsp, at + 5);
            found.push_back(d);
            start = static_cast<uint16_t>(d.handle + 1);
        }
    }
    ADD_FAILURE() << "discovery did not end";
    return found;
}

// A Read By Group Type for 0x2800 returns 6-byte entries: GAP as 0x0001 to 0x0007 with 0x1800, and
// GATT as 0x0010 to 0x0013 with 0x1801.
TEST_F(SvcCoreTest, ServesGapAndGattAsTheirRanges)
{
    EXPECT_EQ(exchange({0x10, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28}),
              (Bytes{0x11, 0x06, 0x01, 0x00, 0x07, 0x00, 0x00, 0x18, 0x10, 0x00, 0x13, 0x00, 0x01,
                     0x18}));
}

// Four declarations are expected. The first three have properties 0x02 (read), and service changed
// has 0x20 (indicate).
TEST_F(SvcCoreTest, EachDeclarationNamesTheAttributeAfterIt)
{
    const std::vector<Decl> decls = discoverDeclarations();
    ASSERT_EQ(decls.size(), 4u);
    const uint16_t uuids[] = {0x2A01, 0x2AA6, 0x2AC9, 0x2A05};
    const uint8_t props[] = {0x02, 0x02, 0x02, 0x20};
    for (size_t i = 0; i < decls.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(decls[i].valueHandle, decls[i].handle + 1);
        EXPECT_EQ(decls[i].uuid, uuids[i]);
        EXPECT_EQ(decls[i].properties, props[i]);
        // The value attribute carries the type its declaration names.
        const Bytes info = exchange({0x04, static_cast<uint8_t>(decls[i].valueHandle), 0x00,
                                     static_cast<uint8_t>(decls[i].valueHandle), 0x00});
        // A Find Information response (0x05) in format 1 gives the value handle and its 16-bit
        // UUID.
        EXPECT_EQ(info,
                  (Bytes{0x05, 0x01, static_cast<uint8_t>(decls[i].valueHandle), 0x00,
                         static_cast<uint8_t>(uuids[i]), static_cast<uint8_t>(uuids[i] >> 8)}));
    }
}

TEST_F(SvcCoreTest, GapHasNoDeviceName)
{
    // A Read By Type for 0x2A00 over the whole range answers attribute not found (0x0A).
    EXPECT_EQ(exchange({0x08, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x2A}), err(0x08, 0x0001, 0x0A));
}

// 0x02 is read not permitted, 0x03 write not permitted and 0x01 invalid handle, the last for
// 0x0008 between the ranges. Writing 0x0002 to the CCC is answered with a Write Response (0x13).
TEST_F(SvcCoreTest, ValuesAndPermissions)
{
    const struct
    {
        const char *name;
        Bytes request;
        Bytes response;
    } cases[] = {
        {"appearance", readReq(0x0003), {0x0B, 0x00, 0x00}},
        {"central address resolution", readReq(0x0005), {0x0B, 0x00}},
        {"private address only", readReq(0x0007), {0x0B, 0x00}},
        {"service changed is not readable", readReq(0x0012), err(0x0A, 0x0012, 0x02)},
        {"service changed CCC", readReq(0x0013), {0x0B, 0x00, 0x00}},
        {"appearance is read-only", {0x12, 0x03, 0x00, 0x01, 0x00}, err(0x12, 0x0003, 0x03)},
        {"central address resolution is read-only",
         {0x12, 0x05, 0x00, 0x01},
         err(0x12, 0x0005, 0x03)},
        {"service changed CCC takes indications", {0x12, 0x13, 0x00, 0x02, 0x00}, {0x13}},
        {"nothing between the services", readReq(0x0008), err(0x0A, 0x0008, 0x01)},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(c.request), c.response);
    }
}

TEST_F(SvcCoreTest, CentralAddressResolutionFollowsTheUpdates)
{
    // The read value follows each update, 1 for TRUE and 0 for FALSE.
    SvcCoreGapCentAddrResUpdate(TRUE);
    EXPECT_EQ(exchange(readReq(GAP_CAR_HDL)), (Bytes{0x0B, 0x01}));
    SvcCoreGapCentAddrResUpdate(FALSE);
    EXPECT_EQ(exchange(readReq(GAP_CAR_HDL)), (Bytes{0x0B, 0x00}));
}

TEST_F(SvcCoreTest, RpaoCharacteristicKeepsTheGroupWhole)
{
    // After the characteristic is added it reads 0. Queried up to 0x000F, the GAP range still ends
    // at 0x0007 and GATT lies outside the query.
    SvcCoreGapAddRpaoCh();
    EXPECT_EQ(exchange(readReq(GAP_RPAO_HDL)), (Bytes{0x0B, 0x00}));
    EXPECT_EQ(exchange({0x10, 0x01, 0x00, 0x0F, 0x00, 0x00, 0x28}),
              (Bytes{0x11, 0x06, 0x01, 0x00, 0x07, 0x00, 0x00, 0x18}));
}

} // namespace
