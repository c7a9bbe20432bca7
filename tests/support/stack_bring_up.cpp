/*
 * Registers the host stack's scheduler handlers and initialises its layers, with each StackParts
 * flag choosing whether a layer is brought up. The device manager's connection parts and L2CAP are
 * brought up whatever the flags say.
 */
#include "stack_bring_up.hpp"

#include "att_api.h"
#include "dm_api.h"
#include "hci_api.h"
#include "l2c_api.h"
#include "sec_api.h"
#include "smp_api.h"
#include "wsf_os.h"

namespace testsupport
{

void stackBringUp(const StackParts &parts)
{
    if (parts.security)
    {
        SecInit();
        SecAesInit();
        SecCmacInit();
        SecEccInit();
    }
    if (parts.hci)
    {
        HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    }
    // The device manager's handler id is taken here, in registration order, but handed to
    // DmHandlerInit only after its role and security parts are initialised.
    const wsfHandlerId_t dmId = WsfOsSetNextHandler(DmHandler);
    if (parts.advertising)
    {
        DmDevVsInit(0);
        DmAdvInit();
        DmScanInit();
    }
    DmConnInit();
    DmConnMasterInit();
    DmConnSlaveInit();
    if (parts.security)
    {
        DmSecInit();
        DmSecLescInit();
        DmPrivInit();
    }
    DmHandlerInit(dmId);
    L2cSlaveHandlerInit(WsfOsSetNextHandler(L2cSlaveHandler));
    L2cInit();
    L2cSlaveInit();
    L2cMasterInit();
    if (parts.att)
    {
        AttHandlerInit(WsfOsSetNextHandler(AttHandler));
        AttsInit();
        AttsIndInit();
        AttcInit();
    }
    if (parts.security)
    {
        SmpHandlerInit(WsfOsSetNextHandler(SmpHandler));
        SmpiInit();
        SmpiScInit();
        SmprInit();
        SmprScInit();
    }
    // Sets 251 bytes as the longest received L2CAP packet; VirtualStackRig::bringUpStack raises it
    // after this call when its options ask for longer packets.
    HciSetMaxRxAclLen(251);
}

} // namespace testsupport
