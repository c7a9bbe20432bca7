// Fuzz target of the services' and server profiles' write callbacks, as the
// peripheral test image serves them: its database A (heart rate with its
// control point, battery, running speed, the proximity services' alert
// levels, URI configuration with its lock, the proprietary data service) or
// B (HID with its reports, control point and protocol mode, battery), on
// the real attribute server, L2CAP, device manager and HCI layer, with two
// links, the image's handler running its profiles' timers.
//
// Input: byte 0 picks the database (bit 0); then records one after another,
// each a selector byte and a length byte followed by that many bytes (fewer
// at the end). Selector bit 0 picks the link, bits 1-2 its security level,
// bits 3-5 the kind: a Write Request (0), a Write Command (1), a Prepare
// Write then an Execute Write (2), a Read Request (3), each on the handle
// of the record's first two bytes with the rest as value or offset; the
// CCC of the record's first byte switched on (4); time passing (5); a
// button (6); the controller completing what is outstanding (7).
//
// Checked: every PDU the server sends is one it may send and fits the MTU
// (the stack's environment checks the framing); at the end, with the links
// closed, every pool buffer is back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app_dispatch.h"
#include "app_peripheral_server.h"
#include "app_ui.h"
#include "dm_main.h"
#include "fuzz_stand_ins.h"
#include "stack_fuzz_env.h"
#include "test_bytes.hpp"

namespace
{

wsfHandlerId_t serverId;

void serverHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        app_peripheral_server_proc_msg(pMsg);
    }
}

void attCback(attEvt_t *pEvt)
{
    hciFuzzCheck(pEvt->mtu >= ATT_DEFAULT_MTU && pEvt->mtu <= ATT_MAX_MTU);
    if (pEvt->hdr.event == ATTS_HANDLE_VALUE_CNF)
    {
        (void)AppMsgSendAtt(serverId, pEvt);
    }
}

void checkPdu(dmConnId_t, const uint8_t *p, uint16_t)
{
    switch (p[0])
    {
        case ATT_PDU_ERR_RSP:
        case ATT_PDU_READ_RSP:
        case ATT_PDU_READ_BLOB_RSP:
        case ATT_PDU_WRITE_RSP:
        case ATT_PDU_PREP_WRITE_RSP:
        case ATT_PDU_EXEC_WRITE_RSP:
        case ATT_PDU_VALUE_NTF:
        case ATT_PDU_VALUE_IND:
            break;
        default:
            hciFuzzCheck(false);
    }
}

// One ATT PDU from the peer: opcode, handle, then the rest.
void request(uint16_t aclHandle, uint8_t opcode, uint16_t handle, const uint8_t *p, size_t len)
{
    std::vector<uint8_t> pdu = {opcode, static_cast<uint8_t>(handle),
                                static_cast<uint8_t>(handle >> 8)};
    pdu.insert(pdu.end(), p, p + len);
    stackfuzz::peerPdu(aclHandle, pdu.data(), pdu.size());
}

void connOpened(dmConnId_t connId)
{
    dmEvt_t evt{};
    evt.hdr.event = DM_CONN_OPEN_IND;
    evt.hdr.param = connId;
    app_peripheral_server_proc_msg(&evt.hdr);
    AttsCccInitTable(connId, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
    {
        return 0;
    }
    stackfuzz::Options options;
    options.attCback = attCback;
    options.attCheck = checkPdu;
    stackfuzz::setUp(options);
    serverId = WsfOsSetNextHandler(serverHandler);
    app_peripheral_server_init(serverId,
                               (data[0] & 1) != 0 ? APP_PERIPHERAL_DB_B : APP_PERIPHERAL_DB_A);
    app_peripheral_server_start(app_peripheral_server_ccc_cback);
    connOpened(1);
    connOpened(2);
    stackfuzz::forEachRecord(
        data + 1, size - 1,
        [](uint8_t sel, const uint8_t *p, size_t len)
        {
            const dmConnId_t connId = (sel & 0x01) ? 2 : 1;
            const uint16_t acl =
                connId == 1 ? stackfuzz::kPeripheralHandle : stackfuzz::kCentralHandle;
            dmConnCb.ccb[connId - 1].sec.secLevel = static_cast<uint8_t>((sel >> 1) & 0x03);
            const uint16_t handle = len >= 2 ? testsupport::get16(p) : 0;
            const uint8_t *rest = len >= 2 ? p + 2 : p;
            const size_t restLen = len >= 2 ? len - 2 : 0;
            switch ((sel >> 3) & 0x07)
            {
                case 0:
                    request(acl, ATT_PDU_WRITE_REQ, handle, rest, restLen);
                    break;
                case 1:
                    request(acl, ATT_PDU_WRITE_CMD, handle, rest, restLen);
                    break;
                case 2:
                {
                    request(acl, ATT_PDU_PREP_WRITE_REQ, handle, rest, restLen);
                    const uint8_t exec[2] = {ATT_PDU_EXEC_WRITE_REQ, ATT_EXEC_WRITE_ALL};
                    stackfuzz::peerPdu(acl, exec, sizeof(exec));
                    break;
                }
                case 3:
                    request(acl, ATT_PDU_READ_BLOB_REQ, handle, rest, restLen < 2 ? restLen : 2);
                    break;
                case 4:
                {
                    const uint8_t on[2] = {ATT_CLIENT_CFG_NOTIFY, 0};
                    request(acl, ATT_PDU_WRITE_REQ, static_cast<uint16_t>(len != 0 ? p[0] : 0),
                            on, sizeof(on));
                    break;
                }
                case 5:
                    stackfuzz::advanceMs(len != 0 ? p[0] * 100u : 1000u);
                    break;
                case 6:
                    app_peripheral_server_btn(connId, len != 0 ? p[0] : APP_UI_BTN_1_SHORT);
                    stackfuzz::dispatch();
                    break;
                default:
                    stackfuzz::completeAll();
                    break;
            }
        });
    for (dmConnId_t connId : {1, 2})
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_CONN_CLOSE_IND;
        evt.hdr.param = connId;
        app_peripheral_server_proc_msg(&evt.hdr);
    }
    stackfuzz::tearDown();
    return 0;
}
