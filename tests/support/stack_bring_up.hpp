// The host stack's bring-up for a central-and-peripheral test image, SMP
// and the security service included: one sequence for the test images, the
// stack test rig and the SMP fuzz target. Buffer pools come first (the
// caller's), the application's own handler after.
#pragma once

#include "dm_api.h"
#include "hci_api.h"
#include "l2c_api.h"
#include "sec_api.h"
#include "smp_api.h"
#include "wsf_os.h"

namespace testsupport
{

inline void stackBringUpBothRoles()
{
    SecInit();
    SecAesInit();
    SecCmacInit();
    SecEccInit();
    HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    const wsfHandlerId_t dmId = WsfOsSetNextHandler(DmHandler);
    DmDevVsInit(0);
    DmAdvInit();
    DmScanInit();
    DmConnInit();
    DmConnMasterInit();
    DmConnSlaveInit();
    DmSecInit();
    DmSecLescInit();
    DmPrivInit();
    DmHandlerInit(dmId);
    L2cSlaveHandlerInit(WsfOsSetNextHandler(L2cSlaveHandler));
    L2cInit();
    L2cSlaveInit();
    L2cMasterInit();
    SmpHandlerInit(WsfOsSetNextHandler(SmpHandler));
    SmpiInit();
    SmpiScInit();
    SmprInit();
    SmprScInit();
    HciSetMaxRxAclLen(251);
}

} // namespace testsupport
