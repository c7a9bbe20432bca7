// The stack bring-up of every image; see zeridur_stack.h.
#include "app_api.h"
#include "att_api.h"
#include "dm_api.h"
#include "hci_api.h"
#include "l2c_api.h"
#include "mv_shell.h"
#include "mv_util_stdio.h"
#include "sec_api.h"
#include "smp_api.h"
#include "wsf_timer.h"

namespace
{

constexpr uint16_t kMaxRxAclLen = 251;

// Every group but the central one counts as peripheral, so central-peripheral has both roles,
// while a group value not named here gets the peripheral role only.
bool hasPeripheralRole(uint8_t group)
{
    return group != ZERIDUR_GROUP_CENTRAL;
}

bool hasCentralRole(uint8_t group)
{
    return group == ZERIDUR_GROUP_CENTRAL || group == ZERIDUR_GROUP_CENTRAL_PERIPHERAL;
}

// WsfBufInit returns the bytes the pool table needs; only with poolCheck set is a shortfall
// reported, e.g. need 9000 against memLen 8192 prints "too small by 808".
void initPools(const zeridur_stack_row_t &row)
{
    const uint16_t need =
        WsfBufInit(row.memLen, reinterpret_cast<uint8_t *>(row.pMem), row.numPools, row.pPools);
    if (row.poolCheck && need > row.memLen)
    {
        mv_util_stdio_printf("Memory pool is too small by %d\r\n", need - row.memLen);
    }
}

// The role group's device-manager parts, between DmDevVsInit and
// DmHandlerInit.
void initDeviceManager(uint8_t group)
{
    DmAdvInit();
    // Scanning is set up for every group except the peripheral one.
    if (group != ZERIDUR_GROUP_PERIPHERAL)
    {
        DmScanInit();
    }
    DmConnInit();
    if (hasCentralRole(group))
    {
        DmConnMasterInit();
    }
    if (hasPeripheralRole(group))
    {
        DmConnSlaveInit();
    }
    DmSecInit();
    DmSecLescInit();
    DmPrivInit();
}

void initSmp(uint8_t group)
{
    if (hasCentralRole(group))
    {
        SmpiInit();
        SmpiScInit();
    }
    if (hasPeripheralRole(group))
    {
        SmprInit();
        SmprScInit();
    }
}

} // namespace

extern "C" void zeridur_stack_init(const zeridur_stack_row_t *pRow)
{
    // Handler ids follow the order of the WsfOsSetNextHandler calls: HCI, DM, L2CAP slave
    // (peripheral roles only), ATT, SMP, App, then the row's handlers, so a row handler's id
    // depends on the group.
    scheduler_timer_init();
    WsfTimerInit();
    initPools(*pRow);

    SecInit();
    SecAesInit();
    SecCmacInit();
    SecEccInit();

    HciHandlerInit(WsfOsSetNextHandler(HciHandler));

    // The device manager's id is taken now, but DmHandlerInit runs only after the parts it serves
    // are set up.
    const wsfHandlerId_t dmId = WsfOsSetNextHandler(DmHandler);
    DmDevVsInit(0);
    initDeviceManager(pRow->group);
    DmHandlerInit(dmId);

    if (hasPeripheralRole(pRow->group))
    {
        L2cSlaveHandlerInit(WsfOsSetNextHandler(L2cSlaveHandler));
        L2cInit();
        L2cSlaveInit();
        if (hasCentralRole(pRow->group))
        {
            L2cMasterInit();
        }
    }
    else
    {
        // A central-only group takes no L2CAP slave handler, so every later handler gets an id one
        // lower than in a peripheral group.
        L2cInit();
        L2cMasterInit();
    }

    AttHandlerInit(WsfOsSetNextHandler(AttHandler));
    AttsInit();
    AttsIndInit();
    AttcInit();

    SmpHandlerInit(WsfOsSetNextHandler(SmpHandler));
    initSmp(pRow->group);

    HciSetMaxRxAclLen(kMaxRxAclLen);

    AppHandlerInit(WsfOsSetNextHandler(AppHandler));

    for (uint8_t i = 0; i < pRow->numHandlers; i++)
    {
        const zeridur_handler_t &entry = pRow->pHandlers[i];
        const wsfHandlerId_t id = WsfOsSetNextHandler(entry.handler);
        if (id == WSF_INVALID_TASK_ID)
        {
            // Beyond the scheduler's slots: a handler without an id must not
            // be initialised with one that posts to nowhere.
            continue;
        }
        if (entry.init != nullptr)
        {
            entry.init(id);
        }
        // Optional; a handler skipped above leaves its id variable untouched.
        if (entry.pId != nullptr)
        {
            *entry.pId = id;
        }
    }
}
