// The stack bring-up driven by a row: the role groups' parts and handler
// ids, the pool check, a row with more handlers than the scheduler has
// slots, and the bring-up check (bring_up_rows.hpp) catching an image that
// differs from its row. On the Orvane3 board, whose shell starts the
// scheduler time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bring_up_rows.hpp"
#include "mv_shell.h"
#include "shell_fixture.hpp"

namespace shelltest
{
namespace
{

using testsupport::BringUpImage;
using testsupport::BringUpRow;
using testsupport::checkBringUp;
using testsupport::RoleGroup;

// Ids passed to appHandlerInit, in call order; bringUp clears it, so a case sees only the handlers
// its own bring-up initialised.
std::vector<wsfHandlerId_t> g_initIds;

void appHandler(wsfEventMask_t, wsfMsgHdr_t *) {}
void appHandlerInit(wsfHandlerId_t id)
{
    g_initIds.push_back(id);
}
void otherHandler(wsfEventMask_t, wsfMsgHdr_t *) {}

// The app handler comes first, with an init function and no stored-id pointer; the button handler
// entry follows, and the tests expect its id, one above the app's, to end up in ButtonHandlerId.
const zeridur_handler_t kHandlers[] = {
    {appHandler, appHandlerInit, nullptr},
    MV_SHELL_BUTTON_HANDLER,
};

const char kBanner[] = "Bring-up test\n";

// What checkBringUp compares the row against: handler functions by the names the row uses, where
// each stored id is kept, and the pool table and memory size.
BringUpImage image()
{
    BringUpImage i;
    i.handlers = {{"AppTestHandler", appHandler}, {"button_handler", button_handler}};
    i.storedIds = {{"button_handler", &ButtonHandlerId}};
    i.pools = g_psPoolDescriptors;
    i.numPools = ZERIDUR_DEFAULT_POOL_COUNT;
    i.poolMemory = ZERIDUR_DEFAULT_POOL_MEMORY;
    return i;
}

// The expected row: 2944 bytes of pool memory with 2928 used, the pool check on, the banner, and
// the handlers in registration order.
BringUpRow row(RoleGroup group)
{
    return {
        "bring-up test", group, 2944, 2928, true, kBanner, {"AppTestHandler", "button_handler"}};
}

class StackBringUp : public ShellTest
{
  protected:
    // The banner is printed before the bring-up because checkBringUp requires the captured text to
    // start with it; anything the bring-up prints follows it.
    void bringUp(const zeridur_stack_row_t &r)
    {
        g_initIds.clear();
        firmware(
            [&]
            {
                mv_util_stdio_printf("%s", kBanner);
                zeridur_stack_init(&r);
            });
    }
};

TEST_F(StackBringUp, EachRoleGroupGetsItsPartsAndTheIdsFollowTheRow)
{
    struct Case
    {
        uint8_t group;
        RoleGroup expected;
        wsfHandlerId_t appId;
    };
    const Case cases[] = {
        {ZERIDUR_GROUP_PERIPHERAL, RoleGroup::Peripheral, 6},
        {ZERIDUR_GROUP_PERIPHERAL_SCANNING, RoleGroup::PeripheralScanning, 6},
        // No L2CAP handler: every later id one lower.
        {ZERIDUR_GROUP_CENTRAL, RoleGroup::Central, 5},
        {ZERIDUR_GROUP_CENTRAL_PERIPHERAL, RoleGroup::CentralPeripheral, 6},
    };
    for (const Case &c : cases)
    {
        // Cast to int so that the uint8_t group prints as a number rather than as a character.
        SCOPED_TRACE(int(c.group));
        // Each case starts from reset firmware state and empty captured text, so ids and the
        // banner come from this case alone.
        testsupport::resetFirmwareState();
        text().clear();
        const zeridur_stack_row_t r = {
            .group = c.group,
            ZERIDUR_DEFAULT_POOL_ROW,
            .poolCheck = TRUE,
            .pHandlers = kHandlers,
            .numHandlers = 2,
        };
        bringUp(r);
        EXPECT_EQ(checkBringUp(row(c.expected), image(), text()), std::vector<std::string>{});
        EXPECT_EQ(g_initIds, std::vector<wsfHandlerId_t>{c.appId}) << "initialised with its id";
        EXPECT_EQ(ButtonHandlerId, c.appId + 1);
    }
}

// The default row's pools use 2928 bytes; one more 280-byte buffer makes 3208, and 3208 - 2944 =
// 264 is the shortfall printed when the check is on.
TEST_F(StackBringUp, APoolShortfallIsReportedWhereTheImageChecksAndBringUpGoesOn)
{
    // One more 280-byte buffer: 3208 bytes wanted of the 2944.
    static wsfBufPoolDesc_t pools[] = {{16, 8}, {32, 4}, {64, 6}, {280, 9}};
    for (const bool check : {true, false})
    {
        SCOPED_TRACE(check);
        testsupport::resetFirmwareState();
        text().clear();
        const zeridur_stack_row_t r = {
            .group = ZERIDUR_GROUP_PERIPHERAL,
            .pMem = g_pui32BufMem,
            .memLen = ZERIDUR_DEFAULT_POOL_MEMORY,
            .pPools = pools,
            .numPools = 4,
            .poolCheck = static_cast<bool_t>(check ? TRUE : FALSE),
            .pHandlers = kHandlers,
            .numHandlers = 2,
        };
        bringUp(r);
        // With the check off nothing follows the banner, and in both cases the app handler is
        // still initialised with id 6.
        EXPECT_EQ(text(),
                  std::string(kBanner) + (check ? "Memory pool is too small by 264\r\n" : ""));
        EXPECT_EQ(g_initIds, std::vector<wsfHandlerId_t>{6}) << "bring-up went on";
    }
}

// With the app handler at id 6, the next two take 7 and 8; the fourth would be the tenth slot, so
// it gets no id, its init is not called, and its stored-id variable keeps the 0xEE sentinel.
TEST_F(StackBringUp, HandlersBeyondTheNineSlotsGetNoId)
{
    static wsfHandlerId_t storedBeyond = 0xEE;
    const zeridur_handler_t handlers[] = {
        {appHandler, appHandlerInit, nullptr},
        {otherHandler, nullptr, nullptr},
        {otherHandler, nullptr, nullptr},
        {otherHandler, appHandlerInit, &storedBeyond},
    };
    const zeridur_stack_row_t r = {
        .group = ZERIDUR_GROUP_PERIPHERAL,
        ZERIDUR_DEFAULT_POOL_ROW,
        .poolCheck = TRUE,
        .pHandlers = handlers,
        .numHandlers = 4,
    };
    bringUp(r);
    EXPECT_EQ(g_initIds, std::vector<wsfHandlerId_t>{6}) << "the tenth is not initialised";
    EXPECT_EQ(storedBeyond, 0xEE);
}

TEST_F(StackBringUp, TheCheckNamesEveryDifferenceFromTheRow)
{
    const zeridur_stack_row_t r = {
        .group = ZERIDUR_GROUP_PERIPHERAL,
        ZERIDUR_DEFAULT_POOL_ROW,
        .poolCheck = TRUE,
        .pHandlers = kHandlers,
        .numHandlers = 2,
    };
    bringUp(r);
    ASSERT_EQ(checkBringUp(row(RoleGroup::Peripheral), image(), text()),
              std::vector<std::string>{});

    // Swapping the row's two handlers yields three differences: both handler positions and the
    // button handler's stored id.
    BringUpRow swapped = row(RoleGroup::Peripheral);
    std::swap(swapped.handlers[0], swapped.handlers[1]);
    EXPECT_EQ(checkBringUp(swapped, image(), text()),
              (std::vector<std::string>{"handler 6 is not button_handler",
                                        "handler 7 is not AppTestHandler",
                                        "stored id of button_handler is 7, expected 6"}));

    // The same image checked as peripheral-scanning differs only in the device manager parts.
    EXPECT_EQ(checkBringUp(row(RoleGroup::PeripheralScanning), image(), text()),
              std::vector<std::string>{"device manager parts 0x15, expected 0x17"});

    // A third handler raises the expected count to 9 and expects HciDrvHandler at id 8; it was
    // never registered, so its stored id is still 0 from the reset.
    BringUpRow longer = row(RoleGroup::Peripheral);
    longer.handlers.push_back("HciDrvHandler");
    BringUpImage withDriver = image();
    withDriver.handlers["HciDrvHandler"] = HciDrvHandler;
    withDriver.storedIds["HciDrvHandler"] = &g_HciDrvHandleID;
    EXPECT_EQ(checkBringUp(longer, withDriver, text()),
              (std::vector<std::string>{"8 handlers registered, the row has 9",
                                        "handler 8 is not HciDrvHandler",
                                        "stored id of HciDrvHandler is 0, expected 8"}));

    // A changed pool figure and banner are each reported on their own, in this order.
    BringUpRow otherPools = row(RoleGroup::Peripheral);
    otherPools.poolBytesUsed = 3560;
    otherPools.banner = "Another image\n";
    EXPECT_EQ(checkBringUp(otherPools, image(), text()),
              (std::vector<std::string>{"pools need 2928 of 2944 bytes, the row says 3560 of 2944",
                                        "the trace does not start with the banner"}));
}

// The rows of the images, against the ids the bring-up's image table states
// (the button handler 8 in tag_demo and 7 in the Orvane3 tag image).
TEST(BringUpRows, TheTagImagesRowsGiveTheStatedIds)
{
    const BringUpRow &o2 = testsupport::bringUpRow("tag_demo");
    EXPECT_EQ(o2.group, RoleGroup::Peripheral);
    EXPECT_EQ(o2.poolMemory, 2944u);
    EXPECT_EQ(o2.poolBytesUsed, 2928u);
    EXPECT_TRUE(o2.poolCheck);
    EXPECT_EQ(o2.banner, "Orvane2 Dozara Tag Example\n");
    EXPECT_EQ(testsupport::bringUpId(o2, "L2cSlaveHandler"), 2);
    EXPECT_EQ(testsupport::bringUpId(o2, "AppHandler"), 5);
    EXPECT_EQ(testsupport::bringUpId(o2, "TagHandler"), 6);
    EXPECT_EQ(testsupport::bringUpId(o2, "ble_data_ready_handler"), 7);
    EXPECT_EQ(testsupport::bringUpId(o2, "button_handler"), 8);

    const BringUpRow &o3 = testsupport::bringUpRow("tag_demo_o3");
    EXPECT_EQ(o3.group, RoleGroup::Peripheral);
    EXPECT_EQ(o3.poolMemory, 2944u);
    EXPECT_EQ(o3.poolBytesUsed, 2928u);
    EXPECT_FALSE(o3.poolCheck);
    EXPECT_EQ(o3.banner, "Dozara Tag Example\n");
    EXPECT_EQ(testsupport::bringUpId(o3, "TagHandler"), 6);
    EXPECT_EQ(testsupport::bringUpId(o3, "button_handler"), 7);
    EXPECT_EQ(testsupport::bringUpId(o3, "HciDrvHandler"), 8);
    // bringUpId gives -1 for a handler the row does not list.
    EXPECT_EQ(testsupport::bringUpId(o3, "ble_data_ready_handler"), -1);
}

} // namespace
} // namespace shelltest
