// The proprietary data service keeps no copy of its data: a peer's write of
// the data goes to the write callback, and without one (none registered yet,
// or registered as none) the server stores nothing and goes on serving.
#include "att_fixture.hpp"
#include "svc_wp.h"

#include <vector>

namespace
{

using namespace atttest;
using namespace hcitest;

struct Write
{
    uint16_t handle;
    std::vector<uint8_t> value;
};
std::vector<Write> g_writes;

uint8_t recordWrite(dmConnId_t, uint16_t handle, uint8_t, uint16_t, uint16_t len,
                    uint8_t *pValue, attsAttr_t *)
{
    g_writes.push_back({handle, std::vector<uint8_t>(pValue, pValue + len)});
    return ATT_SUCCESS;
}

class SvcWpTest : public AttTest
{
  protected:
    void SetUp() override
    {
        AttTest::SetUp();
        g_writes.clear();
        SvcWpAddGroup();
    }
    void TearDown() override
    {
        SvcWpRemoveGroup();
        SvcWpResetState();
        AttTest::TearDown();
    }
};

const Bytes kWriteCmd = {0x52, 0x02, 0x02, 0xAA, 0xBB};
const Bytes kReadCcc = {0x0A, 0x03, 0x02};

TEST_F(SvcWpTest, DataWithoutACallbackIsDroppedAndTheServerGoesOn)
{
    for (bool registered : {false, true})
    {
        if (registered)
        {
            SvcWpCbackRegister(nullptr, nullptr); // registered as none
        }
        peerSends(kWriteCmd);
        EXPECT_EQ(exchange(kReadCcc), (Bytes{0x0B, 0x00, 0x00})) << registered;
    }
    EXPECT_TRUE(g_writes.empty());
}

TEST_F(SvcWpTest, DataGoesToTheWriteCallback)
{
    SvcWpCbackRegister(nullptr, recordWrite);
    peerSends(kWriteCmd);
    completeAll();
    ASSERT_EQ(1u, g_writes.size());
    EXPECT_EQ(WP_DAT_HDL, g_writes[0].handle);
    EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB}), g_writes[0].value);
}

} // namespace
