/*
 * Records every call the profiles make of discovery, the bond database and the ATT client into one
 * shared Calls object, and gathers printed output through a capture hook into a single string that
 * is split into lines only when asked. SetUp clears both and installs the hook before each test,
 * and TearDown takes it away again. runCases and expectDiscover drive a profile function and
 * compare its answer, its trace and the recorded calls with what a test expects. ValueEvt copies
 * each value into a heap block of exactly its size, so a read past the value is caught by the
 * sanitizer.
 */
#include "profile_test_support.hpp"

#include <cstring>

#include "app_api.h"
#include "app_disc.h"
#include "mv_util_stdio.h"
#include "trace_lines.hpp"

namespace proftest
{

namespace
{

Calls gCalls;
std::string gTrace;

// Chunks arrive as they are printed, not line by line, so they are joined here and split only when
// traceLines is called.
void capture(char *pStr)
{
    gTrace += pStr;
}

} // namespace

Calls &calls()
{
    return gCalls;
}

std::vector<std::string> traceLines()
{
    return testsupport::traceLinesOf(gTrace);
}

std::vector<uint8_t> uuid16(uint16_t uuid)
{
    return {uint8_t(uuid & 0xFF), uint8_t(uuid >> 8)};
}

std::vector<uint8_t> cccUuid()
{
    return uuid16(0x2902);
}

ValueEvt::ValueEvt(uint16_t handle, const std::vector<uint8_t> &value, dmConnId_t connId,
                   uint8_t event)
    : evt_{}
{
    // An empty value allocates nothing, so the event carries a null pValue with valueLen 0.
    if (!value.empty())
    {
        bytes_.reset(new uint8_t[value.size()]);
        std::memcpy(bytes_.get(), value.data(), value.size());
    }
    evt_.hdr.param = connId;
    evt_.hdr.event = event;
    evt_.hdr.status = ATT_SUCCESS;
    evt_.pValue = bytes_.get();
    evt_.valueLen = uint16_t(value.size());
    evt_.handle = handle;
    evt_.mtu = ATT_DEFAULT_MTU;
}

void ProfileTest::SetUp()
{
    // Resetting before the hook is installed keeps anything recorded or printed in an earlier test
    // out of this one.
    gCalls = Calls{};
    gTrace.clear();
    mv_util_stdio_printf_init(capture);
}

void ProfileTest::TearDown()
{
    mv_util_stdio_printf_init(nullptr);
}

void ProfileTest::runCases(ValueUpdateFn fn, uint16_t *pHdlList,
                           const std::vector<UpdateCase> &cases)
{
    for (const UpdateCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The trace is cleared for each case, so its expected lines are only the ones that case
        // prints.
        gTrace.clear();
        // Uses the default connection 1 and a notification event.
        ValueEvt v(c.handle, c.value);
        EXPECT_EQ(c.status, fn(pHdlList, v.evt()));
        EXPECT_EQ(c.trace, traceLines());
    }
}

void ProfileTest::expectDiscover(void (*discover)(dmConnId_t, uint16_t *),
                                 const std::vector<uint8_t> &svc,
                                 const std::vector<CharEntry> &chars)
{
    // Zeroed and local, so the handle-list pointer the search receives can be compared by identity
    // below.
    uint16_t hdlList[APP_DISC_HDL_LIST_MAX] = {};
    gCalls.findService.clear();
    discover(3, hdlList);
    // ASSERT ends the test before findService[0] is read when no search, or more than one, was
    // started.
    ASSERT_EQ(1u, gCalls.findService.size());
    const FindServiceCall &call = gCalls.findService[0];
    EXPECT_EQ(3, call.connId);
    EXPECT_EQ(svc, call.uuid);
    EXPECT_EQ(chars.size(), call.listLen);
    EXPECT_EQ(chars, call.chars);
    EXPECT_EQ(hdlList, call.pHdlList);
    EXPECT_TRUE(traceLines().empty());
}

} // namespace proftest

// ---- Stand-ins of discovery, the bond database and the ATT client ----

extern "C" void AppDiscFindService(dmConnId_t connId, uint8_t uuidLen, uint8_t *pUuid,
                                   uint8_t listLen, attcDiscChar_t **pCharList, uint16_t *pHdlList)
{
    proftest::FindServiceCall call{
        connId, std::vector<uint8_t>(pUuid, pUuid + uuidLen), listLen, {}, pHdlList};
    for (uint8_t i = 0; i < listLen; i++)
    {
        const attcDiscChar_t *pChar = pCharList[i];
        // Each UUID is copied at the length its settings declare: the 128-bit length with
        // ATTC_SET_UUID_128, otherwise the 16-bit length.
        const size_t len =
            (pChar->settings & ATTC_SET_UUID_128) != 0 ? ATT_128_UUID_LEN : ATT_16_UUID_LEN;
        call.chars.push_back(
            {std::vector<uint8_t>(pChar->pUuid, pChar->pUuid + len), pChar->settings});
    }
    proftest::calls().findService.push_back(call);
}

extern "C" void AppDiscServiceChanged(attEvt_t *pMsg)
{
    proftest::calls().serviceChanged.push_back(pMsg);
}

extern "C" appDbHdl_t AppDbGetHdl(dmConnId_t connId)
{
    // Every lookup is recorded, and every one is answered with the same dbHdl the test set.
    proftest::calls().dbHdlQueries.push_back(connId);
    return proftest::calls().dbHdl;
}

extern "C" void AppDbSetPeerAddrRes(appDbHdl_t hdl, bool_t addrRes)
{
    proftest::calls().addrRes.push_back({hdl, addrRes});
}

extern "C" void AttcWriteCmd(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue)
{
    // The value is copied, so the caller may reuse its buffer once the call returns.
    proftest::calls().writeCmds.push_back(
        {connId, handle, std::vector<uint8_t>(pValue, pValue + valueLen)});
}
