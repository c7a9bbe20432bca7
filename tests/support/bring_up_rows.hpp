// The images' stack bring-up rows, and the check of an image against its
// row once it is up on the virtual board.
//
// A row says what an image's bring-up must leave behind: its role group,
// its pools (the memory and what the table needs of it), whether a pool
// shortfall is reported, its banner, and the handlers after the framework's
// AppHandler in id order. The check reads the scheduler's handler table, the
// ids the image stored (the data-ready, UART and button handlers' variables,
// the id the on-chip driver was given), the device manager's, L2CAP's and
// SMP's role parts, the HCI layer's receive length and the image's trace.
//
// Rows are added as images are: bringUpRow("tag_demo").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "wsf_buf.h"
#include "wsf_os.h"

namespace testsupport
{

enum class RoleGroup
{
    Peripheral,
    PeripheralScanning,
    Central,
    CentralPeripheral,
};

struct BringUpRow
{
    std::string image;
    RoleGroup group;
    unsigned poolMemory;    // bytes of pool memory
    unsigned poolBytesUsed; // what the pool table needs of it
    bool poolCheck;
    std::string banner;
    // The handlers after AppHandler, in id order.
    std::vector<std::string> handlers;
};

// The row of `image`; an unknown image fails the calling test and gives an
// empty row.
const BringUpRow &bringUpRow(const std::string &image);

// The id `handler` gets under `row`: HCI 0, the device manager 1, L2CAP, ATT
// and SMP (without L2CAP in central-only images), the framework, then the
// row's handlers; -1 when the row has no such handler.
int bringUpId(const BringUpRow &row, const std::string &handler);

// What only the image knows: its own and its application's handlers by name,
// where it keeps the ids it stores (by the handler's name; the on-chip
// driver's under "HciDrvHandler"), and its pool table.
struct BringUpImage
{
    std::map<std::string, wsfEventHandler_t> handlers;
    std::map<std::string, const wsfHandlerId_t *> storedIds;
    const wsfBufPoolDesc_t *pools = nullptr;
    unsigned numPools = 0;
    unsigned poolMemory = 0;
};

// Every way the brought-up image differs from its row; empty when it
// matches. Run after the bring-up, with the image's trace so far.
std::vector<std::string> checkBringUp(const BringUpRow &row, const BringUpImage &image,
                                      const std::string &trace);

} // namespace testsupport
