// Fuzz target of the whole host stack, kept running across an input: the
// HCI layer, device manager with security and privacy, L2CAP, SMP, ATT with
// a database of services, and the security service, brought up as the
// images do it, with two links (the peer connected to us on 0x0040, we
// connected on 0x0041). The controller answers every command
// (fuzz_controller.h).
//
// Input: records one after another, each a selector byte and a length byte
// followed by that many bytes (fewer at the end). Selector bit 0 picks the
// link; bits 1-3 the kind:
//   0 an L2CAP frame, cut into ACL fragments: byte 0 picks the channel
//     (bits 0-1: ATT, signalling, SMP, or byte 1 as a channel number) and
//     the fragment size (bits 2-7, 0: one fragment); byte 1, when not 0,
//     makes the L2CAP header's length lie (XORed in); the rest is the body;
//   1 raw bytes from the controller through the H4 receiver (a packet cut
//     short carries on in the next such record);
//   2 a connection event: the link closed, opened again, an encryption
//     change, a key refresh, an LTK request, a parameter update complete;
//   3 keys: the peer's CSRK set or cleared, its sign counter, our IRK;
//   4 flow: Number of Completed Packets with the record's count;
//   5 an application call (notification, indication, client read, write
//     and MTU request, pairing, security request, link close, attribute
//     set);
//   6 a signed write on ATT, its counter and MAC from the record;
//   7 time: byte 0's seconds pass.
// Selector bit 4 makes the application answer pairing requests itself.
//
// Checked: every command and ACL packet the stack writes is whole, every
// L2CAP frame's header matches its length, every ATT PDU fits its link's MTU
// and every SMP PDU has a known code and exactly its length; every DM event
// fits its record and no key is reported on a link that is not encrypted;
// at the end, with the links closed, every pool buffer is back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "att_test_db.h"
#include "firmware_state.hpp"
#include "fuzz_controller.h"
#include "fuzz_stand_ins.h"
#include "hci_buffer_accounting.hpp"
#include "stack_bring_up.hpp"
#include "stack_fuzz_env.h"

#include "att_api.h"
#include "dm_api.h"
#include "hci_api.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_tr.h"
#include "l2c_api.h"
#include "sec_api.h"
#include "smp_api.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_timer.h"
#include "test_bytes.hpp"

namespace
{

using fuzzctl::answerCommands;
using fuzzctl::connCmpl;
using fuzzctl::controllerEvent;
using fuzzctl::dispatch;
using fuzzctl::leMeta;

alignas(8) uint8_t poolMem[16384];
wsfBufPoolDesc_t pools[4] = {{16, 16}, {32, 16}, {64, 16}, {280, 32}};
constexpr uint16_t kHandle[2] = {0x0040, 0x0041};
constexpr uint8_t kRole[2] = {DM_ROLE_SLAVE, DM_ROLE_MASTER};
bool appAnswers;

void appCback(dmEvt_t *pEvt)
{
    fuzzctl::securityAppEvent(pEvt, appAnswers);
    // As an application stores it: a peer's CSRK signs its writes.
    if (pEvt->hdr.event == DM_SEC_KEY_IND && pEvt->keyInd.type == DM_KEY_CSRK)
    {
        const dmConnId_t id = static_cast<dmConnId_t>(pEvt->hdr.param);
        AttsSetCsrk(id, pEvt->keyInd.keyData.csrk.key);
        AttsSetSignCounter(id, 0);
    }
}

void attCback(attEvt_t *pEvt)
{
    hciFuzzCheck(pEvt->mtu >= ATT_DEFAULT_MTU && pEvt->mtu <= ATT_MAX_MTU);
}

void cccCback(attsCccEvt_t *pEvt)
{
    hciFuzzCheck(pEvt->idx < 2);
}

void setUp()
{
    fuzzResetPrimask();
    testsupport::resetFirmwareState();
    fuzzctl::reset();
    hciFuzzCheck(WsfBufInit(sizeof(poolMem), poolMem, 4, pools) <= sizeof(poolMem));
    testsupport::stackBringUp({.hci = true, .advertising = true, .security = true, .att = true});
    AttRegister(attCback);
    DmRegister(appCback);
    DmConnRegister(DM_CLIENT_ID_APP, appCback);
    atttest::installTestDb(cccCback);
    hciCoreCb.bufSize = 27;
    hciCoreCb.numBufs = 4;
    hciCoreCb.availBufs = 4;

    fuzzctl::installEccKey();
}

bool linkUp(unsigned link)
{
    return DmConnIdByHandle(kHandle[link]) != DM_CONN_ID_NONE;
}

void openLink(unsigned link)
{
    if (linkUp(link))
    {
        return;
    }
    if (kRole[link] == DM_ROLE_MASTER)
    {
        uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
        if (DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, 0, addr) == DM_CONN_ID_NONE)
        {
            return;
        }
        answerCommands();
    }
    controllerEvent(connCmpl(kHandle[link], kRole[link]));
    const dmConnId_t id = DmConnIdByHandle(kHandle[link]);
    if (id != DM_CONN_ID_NONE)
    {
        AttsCccInitTable(id, nullptr);
    }
}

void closeLink(unsigned link)
{
    if (linkUp(link))
    {
        const uint16_t h = kHandle[link];
        controllerEvent({0x05, 4, 0x00, static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                         0x13});
    }
}

void tearDown()
{
    answerCommands();
    closeLink(0);
    closeLink(1);
    answerCommands();
    testsupport::freeHciLayerHoldings();
    fuzzCheckPoolsBack(pools, 4);
    testsupport::resetFirmwareState();
}

// An ACL packet from the controller, through reassembly.
void aclIn(uint16_t handle, bool first, const uint8_t *p, size_t n)
{
    auto *pkt = static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(HCI_ACL_HDR_LEN + n)));
    if (pkt == nullptr)
    {
        return; // the pool is empty: the transport drops it too
    }
    pkt[0] = static_cast<uint8_t>(handle);
    pkt[1] = static_cast<uint8_t>((first ? 0x20 : 0x10) | (handle >> 8));
    pkt[2] = static_cast<uint8_t>(n);
    pkt[3] = static_cast<uint8_t>(n >> 8);
    if (n != 0)
    {
        std::memcpy(pkt + HCI_ACL_HDR_LEN, p, n);
    }
    hciCoreRecv(HCI_ACL_TYPE, pkt);
    dispatch();
}

void l2capFrame(uint16_t handle, const uint8_t *p, size_t len)
{
    if (len < 2)
    {
        return;
    }
    static constexpr uint16_t kCids[3] = {L2C_CID_ATT, L2C_CID_LE_SIGNALING, L2C_CID_SMP};
    const uint16_t cid = (p[0] & 3) < 3 ? kCids[p[0] & 3] : p[1];
    const size_t frag = p[0] >> 2;
    const size_t bodyLen = len - 2;
    const uint16_t l2cLen = static_cast<uint16_t>(bodyLen ^ ((p[0] & 3) < 3 ? p[1] : 0));
    std::vector<uint8_t> frame = {static_cast<uint8_t>(l2cLen), static_cast<uint8_t>(l2cLen >> 8),
                                  static_cast<uint8_t>(cid), static_cast<uint8_t>(cid >> 8)};
    frame.insert(frame.end(), p + 2, p + len);
    const size_t step = frag == 0 ? frame.size() : frag;
    for (size_t off = 0; off < frame.size(); off += step)
    {
        const size_t n = frame.size() - off < step ? frame.size() - off : step;
        aclIn(handle, off == 0, frame.data() + off, n);
    }
}

// The controller's byte stream, offered again while the receiver takes it.
void h4Bytes(const uint8_t *p, size_t len)
{
    std::vector<uint8_t> block(p, p + len);
    size_t off = 0;
    unsigned refusals = 0;
    while (off < block.size() && refusals < 2)
    {
        const size_t left = block.size() - off;
        const uint16_t taken = hciTrSerialRxIncoming(
            block.data() + off, static_cast<uint16_t>(left > 0xFFFF ? 0xFFFF : left));
        hciFuzzCheck(taken <= left);
        off += taken;
        refusals = taken == 0 ? refusals + 1 : 0;
        dispatch();
        answerCommands();
    }
}

void connectionEvent(unsigned link, const uint8_t *p, size_t len)
{
    const uint8_t kind = len != 0 ? p[0] % 6 : 0;
    const uint8_t status = len > 1 ? ((p[1] & 0x0F) == 0 ? 0 : p[1]) : 0;
    const uint8_t h0 = static_cast<uint8_t>(kHandle[link]);
    const uint8_t h1 = static_cast<uint8_t>(kHandle[link] >> 8);
    switch (kind)
    {
        case 0:
            closeLink(link);
            break;
        case 1:
            openLink(link);
            break;
        case 2:
            controllerEvent({0x08, 4, status, h0, h1, static_cast<uint8_t>(len > 2 ? p[2] : 1)});
            break;
        case 3:
            controllerEvent({0x30, 3, status, h0, h1});
            break;
        case 4:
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
            controllerEvent(leMeta({0x03, status, h0, h1, 0x18, 0x00, 0x00, 0x00, 0x90, 0x01}));
            break;
    }
}

void keyEvent(dmConnId_t id, const uint8_t *p, size_t len)
{
    uint8_t key[16] = {};
    std::memcpy(key, p + (len != 0 ? 1 : 0), len > 1 ? (len - 1 < 16 ? len - 1 : 16) : 0);
    switch (len != 0 ? p[0] % 4 : 0)
    {
        case 0:
            AttsSetCsrk(id, key);
            break;
        case 1:
            AttsSetCsrk(id, nullptr);
            break;
        case 2:
            AttsSetSignCounter(id, testsupport::get32(key));
            break;
        default:
            DmSecSetLocalIrk(key);
            break;
    }
}

void completed(uint16_t handle, const uint8_t *p, size_t len)
{
    const uint8_t n = len != 0 ? p[0] : 1;
    controllerEvent({0x13, 5, 1, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                     n, 0});
}

void appCall(dmConnId_t id, const uint8_t *p, size_t len)
{
    if (len == 0)
    {
        return;
    }
    uint8_t buf[64] = {};
    const uint16_t n = static_cast<uint16_t>(len - 1 < sizeof(buf) ? len - 1 : sizeof(buf));
    std::memcpy(buf, p + 1, n);
    const uint16_t handle = static_cast<uint16_t>(buf[0] % 0x30);
    switch (p[0] % 12)
    {
        case 0:
            AttsHandleValueNtf(id, atttest::kReportHdl, n, buf);
            break;
        case 1:
            AttsHandleValueInd(id, atttest::kScHdl, n, buf);
            break;
        case 2:
            AttcReadReq(id, handle);
            break;
        case 3:
            AttcWriteReq(id, handle, n, buf);
            break;
        case 4:
            AttcWriteCmd(id, handle, n, buf);
            break;
        case 5:
            AttcMtuReq(id, testsupport::get16(buf + 1));
            break;
        case 6:
            DmSecPairReq(id, buf[0] & 1, buf[1], buf[2], buf[3]);
            break;
        case 7:
            DmSecSlaveReq(id, buf[0]);
            break;
        case 8:
            DmSecPairRsp(id, buf[0] & 1, buf[1], buf[2], buf[3]);
            break;
        case 9:
            DmConnClose(DM_CLIENT_ID_APP, id, HCI_ERR_REMOTE_TERMINATED);
            break;
        case 10:
            AttsSetAttr(atttest::kNameHdl, n, buf);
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

// A Signed Write Command: handle, value, then the counter and MAC as given.
void signedWrite(uint16_t handle, const uint8_t *p, size_t len)
{
    std::vector<uint8_t> frame = {0, 0, static_cast<uint8_t>(L2C_CID_ATT), 0,
                                  ATT_PDU_SIGNED_WRITE_CMD};
    frame.insert(frame.end(), p, p + len);
    frame[0] = static_cast<uint8_t>(frame.size() - 4);
    aclIn(handle, true, frame.data(), frame.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    openLink(0);
    openLink(1);
    stackfuzz::forEachRecord(
        data, size,
        [](uint8_t sel, const uint8_t *p, size_t len)
        {
            const unsigned link = sel & 0x01;
            const dmConnId_t id = DmConnIdByHandle(kHandle[link]);
            appAnswers = (sel & 0x10) != 0;
            switch ((sel >> 1) & 0x07)
            {
                case 0:
                    l2capFrame(kHandle[link], p, len);
                    break;
                case 1:
                    h4Bytes(p, len);
                    break;
                case 2:
                    connectionEvent(link, p, len);
                    break;
                case 3:
                    keyEvent(id, p, len);
                    break;
                case 4:
                    completed(kHandle[link], p, len);
                    break;
                case 5:
                    appCall(id, p, len);
                    break;
                case 6:
                    signedWrite(kHandle[link], p, len);
                    break;
                default:
                    WsfTimerUpdate(WSF_TIMER_SEC_TO_TICKS(len != 0 ? p[0] % 40 : 1));
                    dispatch();
                    break;
            }
            answerCommands();
        });
    tearDown();
    return 0;
}

// ---- The controller driver (the rest: fuzz_stand_ins) ----

extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    const uint8_t *pFrame = fuzzctl::driverWrite(type, len, pData);
    if (pFrame == nullptr)
    {
        return len;
    }
    // The stack's fragments are checked whole by their first one's length.
    const uint16_t l2cLen = testsupport::get16(pFrame);
    const uint16_t cid = testsupport::get16(pFrame + 2);
    const uint8_t *p = pFrame + L2C_HDR_LEN;
    const uint16_t aclLen = testsupport::get16(pData + 2);
    const uint16_t here = static_cast<uint16_t>(aclLen - L2C_HDR_LEN);
    hciFuzzCheck(here <= l2cLen);
    const dmConnId_t connId =
        DmConnIdByHandle(static_cast<uint16_t>(testsupport::get16(pData) & 0x0FFF));
    if (cid == L2C_CID_ATT && connId != DM_CONN_ID_NONE)
    {
        hciFuzzCheck(l2cLen >= 1 && l2cLen <= AttGetMtu(connId));
    }
    else if (cid == L2C_CID_SMP && here >= 1)
    {
        hciFuzzCheck(fuzzctl::smpPduWhole(p[0], l2cLen));
    }
    else if (cid == L2C_CID_LE_SIGNALING && here >= L2C_SIG_HDR_LEN)
    {
        hciFuzzCheck(l2cLen == testsupport::get16(p + 2) + L2C_SIG_HDR_LEN);
    }
    return len;
}
