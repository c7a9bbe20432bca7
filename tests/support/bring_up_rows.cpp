/*
 * Keeps one bring-up row per firmware image and compares an image, after its stack bring-up, with
 * its row by reading the stack's and scheduler's global control blocks directly. stackHandlers
 * gives the stack's handlers in id order for a role group, and both the slot check and bringUpId
 * use it, so the table check and the stored-id check agree on every id. checkBringUp then checks
 * the device manager, L2CAP and SMP roles, the HCI receive length, the pools and the banner,
 * turning each difference into one message instead of stopping at the first. It only means
 * something once bring-up has run, because the control blocks it reads are filled in then.
 */
#include "bring_up_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app_api.h"
#include "att_api.h"
#include "dm_api.h"
#include "dm_main.h"
#include "hci_api.h"
#include "hci_core.h"
#include "l2c_api.h"
#include "l2c_main.h"
#include "smp_api.h"
#include "smp_main.h"
#include "wsf_os_int.h"

namespace testsupport
{

namespace
{

// The rows of the images built so far, as the image table of the bring-up
// states them.
const std::vector<BringUpRow> kRows = {
    {"tag_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "Orvane2 Dozara Tag Example\n",
     {"TagHandler", "ble_data_ready_handler", "button_handler"}},
    {"peer_server_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "Orvane2 Dozara Dats Example\n",
     {"DatsHandler", "ble_data_ready_handler"}},
    {"peer_client_demo",
     RoleGroup::Central,
     2944,
     2928,
     true,
     "Orvane2 Dozara Datc Example\n",
     {"DatcHandler", "ble_data_ready_handler", "button_handler"}},
    {"fit_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     false,
     "Orvane2 ZeridUR Fit Example\n",
     {"FitHandler", "ble_data_ready_handler"}},
    {"watch_demo",
     RoleGroup::CentralPeripheral,
     2944,
     2928,
     true,
     "Orvane2 Dozara Watch Example\n",
     {"WatchHandler", "ble_data_ready_handler", "button_handler"}},
    {"url_beacon_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "Orvane2 Dozara EddyStone URL Example\n",
     {"UriBeaconHandler", "ble_data_ready_handler", "button_handler"}},
    {"scanner_demo",
     RoleGroup::PeripheralScanning,
     2944,
     2928,
     true,
     "Orvane2 Dozara BeaconScanner Example\n",
     {"BeaconScannerHandler", "ble_data_ready_handler", "button_handler"}},
    {"ibeacon_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "Dozara iBeacon Example\n",
     {"iBeaconHandler", "ble_data_ready_handler"}},
    {"tag_demo_o3",
     RoleGroup::Peripheral,
     2944,
     2928,
     false,
     "Dozara Tag Example\n",
     {"TagHandler", "button_handler", "HciDrvHandler"}},
    // The radio utility images (no application; power cycling beside the tag).
    {"txpower_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "Orvane2 Dozara Tx power Control Example\n",
     {"ble_data_ready_handler", "button_handler"}},
    {"rf_test_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "Orvane2 Dozara FCC Test Example\n",
     {"ble_data_ready_handler", "button_handler"}},
    {"txpower_demo_o3",
     RoleGroup::Peripheral,
     2944,
     2928,
     false,
     "Dozara Tx power Control  Example\n",
     {"button_handler", "HciDrvHandler"}},
    {"power_cycle_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "Orvane2 Dozara Power Cycle Example\n",
     {"TagHandler", "ble_data_ready_handler", "generic_handler"}},
    {"power_cycle_demo_o3",
     RoleGroup::Peripheral,
     2944,
     2928,
     false,
     "Dozara Power Cycle Example\n",
     {"TagHandler", "generic_handler", "HciDrvHandler"}},
    // The RTOS images (their banners follow the terminal clear of the RTOS
    // shell's start-up).
    {"voice_remote_demo",
     RoleGroup::Peripheral,
     3616,
     3560,
     true,
     "FreeRTOS VOLE Example\n",
     {"VoleHandler", "HciDrvHandler", "button_handler"}},
    {"xfer_client_demo",
     RoleGroup::Central,
     2944,
     2928,
     true,
     "FreeRTOS MVDTP Example\n",
     {"MvdtpcHandler", "ble_data_ready_handler", "uart_data_ready_handler"}},
    {"notify_client_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "FreeRTOS MVDTP Example\n",
     {"AncsHandler", "ble_data_ready_handler"}},
    {"ota_blinky_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "FreeRTOS MVOTA Blinky Example\n",
     {"MvotaHandler", "ble_data_ready_handler", "led_handler"}},
    {"xfer_server_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "FreeRTOS MVDTP Example\n",
     {"MvdtpHandler", "ble_data_ready_handler"}},
    {"ota_server_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     false,
     "FreeRTOS Fit MVOTA Example\n",
     {"MvotaHandler", "ble_data_ready_handler"}},
    {"hid_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "FreeRTOS hid Example:\n",
     {"HidAppHandler", "ble_data_ready_handler", "button_handler"}},
    {"fit_rtos_demo",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "FreeRTOS Fit Example\n",
     {"FitHandler", "ble_data_ready_handler"}},
    // The RTOS shell's test images, rows of a product image's shape.
    {"rtos_shell",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "FreeRTOS shell test image\n",
     {"RtosShellTestHandler", "ble_data_ready_handler", "button_handler"}},
    {"rtos_shell_o3",
     RoleGroup::Peripheral,
     2944,
     2928,
     true,
     "FreeRTOS shell test image\n",
     {"RtosShellTestHandler", "HciDrvHandler", "button_handler"}},
};

// Handlers whose id the image keeps (or hands to the driver).
const char *const kStoredIdHandlers[] = {"ble_data_ready_handler", "uart_data_ready_handler",
                                         "button_handler", "HciDrvHandler"};

// Every group but Central has a peripheral role, so PeripheralScanning and CentralPeripheral count
// as well.
bool hasPeripheralRole(RoleGroup g)
{
    return g != RoleGroup::Central;
}

// Only Central and CentralPeripheral have a central role.
bool hasCentralRole(RoleGroup g)
{
    return g == RoleGroup::Central || g == RoleGroup::CentralPeripheral;
}

// The stack's and the framework's handlers, in id order, for the group.
std::vector<std::pair<std::string, wsfEventHandler_t>> stackHandlers(RoleGroup g)
{
    // The order here is the id order. A Peripheral group gives HciHandler 0, DmHandler 1,
    // L2cSlaveHandler 2, AttHandler 3, SmpHandler 4 and AppHandler 5, so the row's first handler
    // gets 6. Central has no L2cSlaveHandler, so its AppHandler is 4 and its first row handler is
    // 5.
    std::vector<std::pair<std::string, wsfEventHandler_t>> h = {{"HciHandler", HciHandler},
                                                                {"DmHandler", DmHandler}};
    if (hasPeripheralRole(g))
    {
        h.emplace_back("L2cSlaveHandler", L2cSlaveHandler);
    }
    h.emplace_back("AttHandler", AttHandler);
    h.emplace_back("SmpHandler", SmpHandler);
    h.emplace_back("AppHandler", AppHandler);
    return h;
}

std::string slotText(unsigned slot)
{
    return "handler " + std::to_string(slot);
}

void checkRoles(RoleGroup g, std::vector<std::string> &out)
{
    // Advertising and connection bits are always expected, scan is added for every group but
    // Peripheral, and master or slave follow the role predicates. For example, PeripheralScanning
    // expects ADV|CONN|SCAN|SLAVE.
    uint8_t roles = DM_ROLE_BIT_ADV | DM_ROLE_BIT_CONN;
    if (g != RoleGroup::Peripheral)
    {
        roles |= DM_ROLE_BIT_SCAN;
    }
    if (hasCentralRole(g))
    {
        roles |= DM_ROLE_BIT_MASTER;
    }
    if (hasPeripheralRole(g))
    {
        roles |= DM_ROLE_BIT_SLAVE;
    }
    if (dmCb.roles != roles)
    {
        std::ostringstream s;
        s << "device manager parts 0x" << std::hex << unsigned(dmCb.roles) << ", expected 0x"
          << unsigned(roles);
        out.push_back(s.str());
    }
    // L2CAP's parts are compared only as set or unset against the role predicates, and printed as
    // their raw values when they differ.
    if (bool(l2cCb.slave) != hasPeripheralRole(g) || bool(l2cCb.master) != hasCentralRole(g))
    {
        out.push_back("L2CAP roles slave " + std::to_string(l2cCb.slave) + " master " +
                      std::to_string(l2cCb.master));
    }
    // Both the plain and the "sc" parts must follow the group: initiators for a central role,
    // responders for a peripheral one.
    if (bool(smpCb.initiator) != hasCentralRole(g) ||
        bool(smpCb.scInitiator) != hasCentralRole(g) ||
        bool(smpCb.responder) != hasPeripheralRole(g) ||
        bool(smpCb.scResponder) != hasPeripheralRole(g))
    {
        out.push_back("SMP roles initiator " + std::to_string(smpCb.initiator) + "/" +
                      std::to_string(smpCb.scInitiator) + " responder " +
                      std::to_string(smpCb.responder) + "/" + std::to_string(smpCb.scResponder));
    }
}

void checkPools(const BringUpRow &row, const BringUpImage &image, const std::string &trace,
                std::vector<std::string> &out)
{
    // Without a table nothing else about the pools can be measured, so this one message ends the
    // pool check.
    if (image.pools == nullptr)
    {
        out.push_back("the image names no pool table");
        return;
    }
    // The bytes the image's pool table needs, as the buffer module computes them. Both these and
    // the image's pool memory must equal the row's numbers.
    const unsigned used = WsfBufTableBytes(image.pools, image.numPools);
    if (image.poolMemory != row.poolMemory || used != row.poolBytesUsed)
    {
        out.push_back("pools need " + std::to_string(used) + " of " +
                      std::to_string(image.poolMemory) + " bytes, the row says " +
                      std::to_string(row.poolBytesUsed) + " of " + std::to_string(row.poolMemory));
    }
    // A shortfall must appear in the trace exactly when the row enables the check and the table
    // needs more than the memory. With a row's own numbers, such as 2928 needed of 2944, there is
    // no shortfall, so any report is a difference whatever poolCheck says.
    const bool reported = trace.find("Memory pool is too small by") != std::string::npos;
    const bool shortfall = used > image.poolMemory;
    if (reported != (row.poolCheck && shortfall))
    {
        out.push_back(reported ? "a pool shortfall was reported"
                               : "the pool shortfall was not reported");
    }
}

} // namespace

// Exact-name linear search. A miss records a nonfatal failure and returns a static default row, so
// the caller can still go on.
const BringUpRow &bringUpRow(const std::string &image)
{
    for (const BringUpRow &row : kRows)
    {
        if (row.image == image)
        {
            return row;
        }
    }
    ADD_FAILURE() << "no bring-up row for " << image;
    static const BringUpRow kNone{};
    return kNone;
}

// The stack's handlers come first, then the row's. For tag_demo (Peripheral), "button_handler" is
// the row's third, so its id is 6 + 2 = 8. "HciDrvHandler" is not in that row, so it gets -1.
int bringUpId(const BringUpRow &row, const std::string &handler)
{
    const auto stack = stackHandlers(row.group);
    for (unsigned i = 0; i < stack.size(); i++)
    {
        if (stack[i].first == handler)
        {
            return int(i);
        }
    }
    for (unsigned i = 0; i < row.handlers.size(); i++)
    {
        if (row.handlers[i] == handler)
        {
            return int(stack.size() + i);
        }
    }
    return -1;
}

std::vector<std::string> checkBringUp(const BringUpRow &row, const BringUpImage &image,
                                      const std::string &trace)
{
    std::vector<std::string> out;

    // The scheduler's table, slot by slot.
    std::vector<std::pair<std::string, wsfEventHandler_t>> expected = stackHandlers(row.group);
    // A handler the image does not name still takes a slot, with a null function, so the later
    // handlers keep their slots and ids. It is reported here once.
    for (const std::string &name : row.handlers)
    {
        const auto it = image.handlers.find(name);
        if (it == image.handlers.end())
        {
            out.push_back("the image does not name " + name);
            expected.emplace_back(name, nullptr);
        }
        else
        {
            expected.emplace_back(name, it->second);
        }
    }
    // The count is checked on its own, because the slot loop below only walks the expected slots.
    if (wsfOs.task.numHandler != expected.size())
    {
        out.push_back(std::to_string(wsfOs.task.numHandler) + " handlers registered, the row has " +
                      std::to_string(expected.size()));
    }
    // Bounded by WSF_MAX_HANDLERS so a row that lists more handlers than the scheduler holds is
    // not read past the table's end.
    for (unsigned slot = 0; slot < expected.size() && slot < WSF_MAX_HANDLERS; slot++)
    {
        if (wsfOs.task.handler[slot] != expected[slot].second)
        {
            out.push_back(slotText(slot) + " is not " + expected[slot].first);
        }
    }

    // The ids the image keeps.
    for (const char *name : kStoredIdHandlers)
    {
        // Handlers the row lacks (id -1), such as HciDrvHandler in tag_demo, are skipped. For the
        // rest, the value behind the image's stored pointer must equal the derived id: in
        // tag_demo, ble_data_ready_handler must read 7.
        const int id = bringUpId(row, name);
        const auto it = image.storedIds.find(name);
        if (id < 0)
        {
            continue;
        }
        if (it == image.storedIds.end())
        {
            out.push_back(std::string("the image names no stored id for ") + name);
        }
        else if (int(*it->second) != id)
        {
            out.push_back(std::string("stored id of ") + name + " is " +
                          std::to_string(*it->second) + ", expected " + std::to_string(id));
        }
    }

    checkRoles(row.group, out);
    // Every image is expected to leave the HCI layer's maximum received ACL length at 251.
    if (HciGetMaxRxAclLen() != 251)
    {
        out.push_back("maximum received ACL length " + std::to_string(HciGetMaxRxAclLen()));
    }
    checkPools(row, image, trace, out);
    // The RTOS images clear the terminal (blank lines) before their banner.
    const std::size_t first = std::min(trace.find_first_not_of('\n'), trace.size());
    // Only banner.size() characters from `first` are compared, so the trace must begin with the
    // banner but may go on after it.
    if (trace.compare(first, row.banner.size(), row.banner) != 0)
    {
        out.push_back("the trace does not start with the banner");
    }
    return out;
}

} // namespace testsupport
