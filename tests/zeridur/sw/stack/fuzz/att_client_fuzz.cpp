// Fuzz target of the attribute client: what a peer's server sends back
// (responses to our requests, notifications, indications, anything else)
// on two links, through the real HCI layer, L2CAP and ATT, while the
// application makes requests and runs discovery and configuration as the
// framework does, one call per event.
//
// Input: records one after another, each a selector byte and a length byte
// followed by that many bytes (fewer at the end of the input), sent as one
// ATT PDU from the peer. The selector picks the link (bit 0) and, in bits
// 1-4, what the application does first: nothing, a read, a write, a write
// command, a continuing Find Information, Read By Type or Read By Group
// Type, a Find By Type Value, an MTU request, a service discovery (which
// goes on with its characteristics and the configuration list as the events
// come), a configuration resumed, 30 s passing, or the controller
// completing what is outstanding.
//
// Checked: every PDU the client sends is a whole request, command or
// confirmation within the MTU; every event's value lies in the received
// packet (the address sanitizer watches) and a continuing event is one of a
// continuing procedure; at the end, with the links closed, every pool
// buffer is back.
#include <cstddef>
#include <cstdint>

#include "stack_fuzz_env.h"
#include "fuzz_stand_ins.h"
#include "test_bytes.hpp"

namespace
{

const uint8_t uSvc[] = {0x05, 0x18};
const uint8_t uCt[] = {0x2B, 0x2A};
const uint8_t uCcc[] = {0x02, 0x29};
const uint8_t uLong[16] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
attcDiscChar_t cCt = {uCt, ATTC_SET_REQUIRED};
attcDiscChar_t cCcc = {uCcc, ATTC_SET_DESCRIPTOR | ATTC_SET_REQUIRED};
attcDiscChar_t cLong = {uLong, ATTC_SET_UUID_128};
attcDiscChar_t cLongCcc = {uCcc, ATTC_SET_DESCRIPTOR};
attcDiscChar_t *charList[] = {&cCt, &cCcc, &cLong, &cLongCcc};
const uint8_t enable[] = {0x01, 0x00};
attcDiscCfg_t cfgList[] = {{enable, 2, 1}, {nullptr, 0, 0}, {enable, 2, 3}};

enum class Phase
{
    Idle,
    Service,
    Chars,
    Config
};

struct Link
{
    attcDiscCb_t cb;
    uint16_t hdl[4];
    Phase phase;
};
Link links[2];

void startDiscovery(dmConnId_t connId)
{
    Link &l = links[connId - 1];
    l.cb = attcDiscCb_t{};
    l.cb.pCharList = charList;
    l.cb.pHdlList = l.hdl;
    l.cb.pCfgList = cfgList;
    l.cb.charListLen = 4;
    l.cb.cfgListLen = 3;
    l.phase = Phase::Service;
    AttcDiscService(connId, &l.cb, sizeof(uSvc), const_cast<uint8_t *>(uSvc));
}

// The framework's part: each discovery event to the discovery calls.
void attCback(attEvt_t *pEvt)
{
    const uint8_t event = pEvt->hdr.event;
    hciFuzzCheck(event >= ATT_EVT_START && event <= ATT_EVT_END);
    if (pEvt->pValue != nullptr)
    {
        fuzzTouch(pEvt->pValue, pEvt->valueLen);
    }
    hciFuzzCheck(!pEvt->continuing || event == ATTC_FIND_INFO_RSP ||
                 event == ATTC_FIND_BY_TYPE_VALUE_RSP || event == ATTC_READ_BY_TYPE_RSP ||
                 event == ATTC_READ_BY_GROUP_TYPE_RSP);
    const dmConnId_t connId = static_cast<dmConnId_t>(pEvt->hdr.param);
    if (connId < 1 || connId > 2)
    {
        return;
    }
    Link &l = links[connId - 1];
    switch (l.phase)
    {
        case Phase::Service:
            if (event == ATTC_FIND_BY_TYPE_VALUE_RSP)
            {
                if (AttcDiscServiceCmpl(&l.cb, pEvt) == ATT_SUCCESS)
                {
                    l.phase = Phase::Chars;
                    AttcDiscCharStart(connId, &l.cb);
                }
                else
                {
                    l.phase = Phase::Idle;
                }
            }
            break;
        case Phase::Chars:
            if (event == ATTC_READ_BY_TYPE_RSP || event == ATTC_FIND_INFO_RSP)
            {
                const uint8_t s = AttcDiscCharCmpl(&l.cb, pEvt);
                if (s == ATT_SUCCESS)
                {
                    for (uint16_t h : l.hdl)
                    {
                        hciFuzzCheck(h == 0 || (h >= l.cb.svcStartHdl && h <= l.cb.svcEndHdl));
                    }
                    l.phase = Phase::Config;
                    if (AttcDiscConfigStart(connId, &l.cb) != ATT_CONTINUING)
                    {
                        l.phase = Phase::Idle;
                    }
                }
                else if (s != ATT_CONTINUING)
                {
                    l.phase = Phase::Idle;
                }
            }
            break;
        case Phase::Config:
            if ((event == ATTC_READ_RSP || event == ATTC_WRITE_RSP) &&
                AttcDiscConfigCmpl(connId, &l.cb) != ATT_CONTINUING)
            {
                l.phase = Phase::Idle;
            }
            break;
        default:
            break;
    }
}

void checkPdu(dmConnId_t, const uint8_t *p, uint16_t len)
{
    switch (p[0])
    {
        case ATT_PDU_READ_REQ:
        case ATT_PDU_MTU_REQ:
            hciFuzzCheck(len == 3);
            break;
        case ATT_PDU_WRITE_REQ:
        case ATT_PDU_WRITE_CMD:
            hciFuzzCheck(len >= 3);
            break;
        case ATT_PDU_FIND_INFO_REQ:
            hciFuzzCheck(len == 5 && testsupport::get16(p + 1) <= testsupport::get16(p + 3));
            break;
        case ATT_PDU_FIND_TYPE_REQ:
            hciFuzzCheck(len >= 7);
            break;
        case ATT_PDU_READ_TYPE_REQ:
        case ATT_PDU_READ_GROUP_TYPE_REQ:
            hciFuzzCheck(len == 7 || len == 21);
            break;
        case ATT_PDU_VALUE_CNF:
            hciFuzzCheck(len == 1);
            break;
        default:
            // What our own server answers: its own target checks it.
            hciFuzzCheck((p[0] & 0x01) != 0 || p[0] == ATT_PDU_VALUE_NTF);
            break;
    }
}

void appAction(uint8_t action, dmConnId_t connId, const uint8_t *p, uint16_t len)
{
    const uint16_t h = len >= 2 ? testsupport::get16(p) : 1;
    uint8_t chUuid[] = {0x03, 0x28};
    uint8_t svcUuid[] = {0x00, 0x28};
    switch (action)
    {
        case 1:
            AttcReadReq(connId, h);
            break;
        case 2:
            AttcWriteReq(connId, h, len, const_cast<uint8_t *>(p));
            break;
        case 3:
            AttcWriteCmd(connId, h, len, const_cast<uint8_t *>(p));
            break;
        case 4:
            AttcFindInfoReq(connId, h, 0xFFFF, TRUE);
            break;
        case 5:
            AttcReadByTypeReq(connId, h, 0xFFFF, 2, chUuid, TRUE);
            break;
        case 6:
            AttcReadByGroupTypeReq(connId, h, 0xFFFF, 2, svcUuid, TRUE);
            break;
        case 7:
            AttcFindByTypeValueReq(connId, 1, 0xFFFF, 0x2800, len < 16 ? len : 16,
                                   const_cast<uint8_t *>(p), TRUE);
            break;
        case 8:
            AttcMtuReq(connId, h);
            break;
        case 9:
            startDiscovery(connId);
            break;
        case 10:
            if (links[connId - 1].phase == Phase::Config)
            {
                AttcDiscConfigResume(connId, &links[connId - 1].cb);
            }
            break;
        case 11:
            stackfuzz::advanceMs(30000);
            break;
        case 12:
            stackfuzz::completeAll();
            break;
        default:
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    links[0] = Link{};
    links[1] = Link{};
    stackfuzz::Options options;
    options.attCback = attCback;
    options.attCheck = checkPdu;
    stackfuzz::setUp(options);
    stackfuzz::forEachRecord(data, size,
                             [](uint8_t sel, const uint8_t *p, size_t len)
                             {
                                 const dmConnId_t connId = (sel & 0x01) ? 2 : 1;
                                 appAction(static_cast<uint8_t>((sel >> 1) & 0x0F), connId, p,
                                           static_cast<uint16_t>(len));
                                 stackfuzz::peerPdu(connId == 1 ? stackfuzz::kPeripheralHandle
                                                                : stackfuzz::kCentralHandle,
                                                    p, len);
                                 stackfuzz::completeAll();
                             });
    stackfuzz::tearDown();
    return 0;
}
