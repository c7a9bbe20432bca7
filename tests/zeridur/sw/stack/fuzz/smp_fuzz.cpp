// Fuzz target of SMP: what a peer sends on channel 6, mixed with the
// application's answers, the controller's security events and the passing
// of time, on two links (one where we are peripheral, one where we are
// central), through the real SMP, device manager, L2CAP, security service
// and HCI layer, with the scheduler running. The controller answers every
// command (fuzz_controller.h), so that calculations finish and their
// results come back.
//
// Input: records one after another, each a selector byte and a length byte
// followed by that many bytes (fewer at the end of the input). Selector bit
// 0 picks the link; bits 1..2 the kind: an SMP PDU (0), an application
// call (1, chosen by the first byte), a controller event (2: encryption
// change, LTK request, key refresh), time (3: the first byte's seconds).
// Bit 3 makes the application answer pairing requests itself.
//
// Checked: every SMP PDU we send has a known code and exactly its length,
// every DM event fits its record, no key is reported on a link that is not
// encrypted, and at the end every pool buffer is back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware_state.hpp"
#include "fuzz_controller.h"
#include "fuzz_stand_ins.h"
#include "hci_buffer_accounting.hpp"
#include "stack_bring_up.hpp"

#include "dm_api.h"
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_evt.h"
#include "hci_main.h"
#include "l2c_api.h"
#include "sec_api.h"
#include "smp_api.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"
#include "test_bytes.hpp"

namespace
{

alignas(8) uint8_t poolMem[16384];
wsfBufPoolDesc_t pools[4] = {{16, 16}, {32, 16}, {64, 16}, {280, 32}};
bool appAnswers;

using fuzzctl::answerCommands;
using fuzzctl::connCmpl;
using fuzzctl::controllerEvent;
using fuzzctl::dispatch;
using fuzzctl::leMeta;

void appCback(dmEvt_t *pEvt)
{
    fuzzctl::securityAppEvent(pEvt, appAnswers);
}

void setUp()
{
    fuzzResetPrimask();
    testsupport::resetFirmwareState();
    fuzzctl::reset();
    hciFuzzCheck(WsfBufInit(sizeof(poolMem), poolMem, 4, pools) <= sizeof(poolMem));

    testsupport::stackBringUp({.hci = true, .advertising = false, .security = true, .att = false});
    DmRegister(appCback);
    DmConnRegister(DM_CLIENT_ID_APP, appCback);
    hciCoreCb.bufSize = 27;
    hciCoreCb.numBufs = 255;
    hciCoreCb.availBufs = 255;

    // Our P-256 key, as an application installs it.
    fuzzctl::installEccKey();

    // Link 0x40: the peer connected to us. Link 0x41: we connected.
    controllerEvent(connCmpl(0x40, DM_ROLE_SLAVE));
    uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    hciFuzzCheck(DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, 0, addr) == 2);
    answerCommands();
    controllerEvent(connCmpl(0x41, DM_ROLE_MASTER));
    hciFuzzCheck(DmConnIdByHandle(0x41) == 2);
}

void tearDown()
{
    answerCommands();
    testsupport::freeHciLayerHoldings();
    fuzzCheckPoolsBack(pools, 4);
    testsupport::resetFirmwareState();
}

void smpPdu(uint16_t handle, const uint8_t *p, size_t len)
{
    const size_t aclLen = L2C_HDR_LEN + len;
    auto *pkt =
        static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(HCI_ACL_HDR_LEN + aclLen)));
    hciFuzzCheck(pkt != nullptr);
    pkt[0] = static_cast<uint8_t>(handle);
    pkt[1] = static_cast<uint8_t>(0x20 | (handle >> 8));
    pkt[2] = static_cast<uint8_t>(aclLen);
    pkt[3] = static_cast<uint8_t>(aclLen >> 8);
    pkt[4] = static_cast<uint8_t>(len);
    pkt[5] = static_cast<uint8_t>(len >> 8);
    pkt[6] = L2C_CID_SMP;
    pkt[7] = 0;
    if (len != 0)
    {
        std::memcpy(pkt + L2C_PAYLOAD_START, p, len);
    }
    hciCb.aclCback(pkt);
    dispatch();
}

void appCall(dmConnId_t id, const uint8_t *p, size_t len)
{
    if (len == 0)
    {
        return;
    }
    uint8_t buf[64] = {};
    std::memcpy(buf, p + 1, len - 1 < sizeof(buf) ? len - 1 : sizeof(buf));
    switch (p[0] % 9)
    {
        case 0:
            DmSecPairReq(id, buf[0] & 1, buf[1], buf[2], buf[3]);
            break;
        case 1:
            DmSecPairRsp(id, buf[0] & 1, buf[1], buf[2], buf[3]);
            break;
        case 2:
            DmSecAuthRsp(id, static_cast<uint8_t>(buf[0] % 20), buf + 1);
            break;
        case 3:
            DmSecCompareRsp(id, buf[0] & 1);
            break;
        case 4:
            DmSecCancelReq(id, buf[0]);
            break;
        case 5:
            DmSecSlaveReq(id, buf[0]);
            break;
        case 6:
        {
            dmSecLescOobCfg_t oob;
            std::memcpy(&oob, buf, sizeof(oob));
            DmSecSetOob(id, &oob);
            break;
        }
        case 7:
            DmSecLtkRsp(id, buf[0] & 1, buf[1] % 4, buf + 2);
            break;
        default:
        {
            dmSecLtk_t ltk{};
            std::memcpy(ltk.key, buf, 16);
            DmSecEncryptReq(id, DM_SEC_LEVEL_ENC, &ltk);
            break;
        }
    }
    dispatch();
}

void securityEvent(uint16_t handle, const uint8_t *p, size_t len)
{
    const uint8_t kind = len != 0 ? p[0] % 3 : 0;
    const uint8_t status = len > 1 ? (p[1] & 0x0F) == 0 ? 0 : p[1] : 0;
    const uint8_t h0 = static_cast<uint8_t>(handle), h1 = static_cast<uint8_t>(handle >> 8);
    switch (kind)
    {
        case 0:
            controllerEvent({0x08, 4, status, h0, h1, 1});
            break;
        case 1:
        {
            std::vector<uint8_t> params = {0x05, h0, h1};
            for (unsigned i = 0; i < 10; i++)
            {
                params.push_back(i + 2 < len ? p[i + 2] : 0);
            }
            controllerEvent(leMeta(params));
            break;
        }
        default:
            controllerEvent({0x30, 3, status, h0, h1});
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    size_t i = 0;
    while (size - i >= 2)
    {
        const uint8_t sel = data[i];
        const size_t want = data[i + 1];
        const size_t len = want < size - i - 2 ? want : size - i - 2;
        const uint8_t *p = data + i + 2;
        i += 2 + len;

        const uint16_t handle = (sel & 0x01) ? 0x41 : 0x40;
        const dmConnId_t id = (sel & 0x01) ? 2 : 1;
        appAnswers = (sel & 0x08) != 0;
        switch ((sel >> 1) & 0x03)
        {
            case 0:
                smpPdu(handle, p, len);
                break;
            case 1:
                appCall(id, p, len);
                break;
            case 2:
                securityEvent(handle, p, len);
                break;
            default:
                WsfTimerUpdate(WSF_TIMER_SEC_TO_TICKS(len != 0 ? p[0] % 40 : 1));
                dispatch();
                break;
        }
        answerCommands();
        hciCoreCb.availBufs = 255;
    }
    tearDown();
    return 0;
}

// ---- The controller driver (the rest: fuzz_stand_ins) ----

// Commands are kept for answerCommands(); every SMP PDU we send is whole.
extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    const uint8_t *pFrame = fuzzctl::driverWrite(type, len, pData);
    if (pFrame != nullptr && testsupport::get16(pFrame + 2) == L2C_CID_SMP)
    {
        const uint16_t l2cLen = testsupport::get16(pFrame);
        hciFuzzCheck(l2cLen >= 1 && fuzzctl::smpPduWhole(pFrame[L2C_HDR_LEN], l2cLen));
    }
    return len;
}
