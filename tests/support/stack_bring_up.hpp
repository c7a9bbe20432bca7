// The host stack's bring-up for test programs and test images, in the order
// the images register their scheduler handlers (security service, HCI,
// device manager with its role parts, L2CAP, ATT, SMP), each initialised
// right after it is registered, as a central-and-peripheral image does it.
#pragma once

namespace testsupport
{

struct StackParts
{
    // The HCI handler (a test may have registered it already).
    bool hci = true;
    // Advertising and scanning of the device manager (and its vendor init).
    bool advertising = true;
    // The security service, the device manager's security and privacy, SMP.
    bool security = false;
    // ATT: server, notifications and indications, client.
    bool att = true;
};

void stackBringUp(const StackParts &parts = {});

} // namespace testsupport
