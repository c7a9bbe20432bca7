// Fuzz target of the attribute server: the PDUs a peer's client sends (any
// request, command or confirmation, well-formed or not) to the test
// database, on two links, through the real HCI layer, L2CAP and ATT, with
// the application notifying and indicating in between. The security
// service runs and each link has the peer's signing key, so that a Signed
// Write Command gets past the key check to its CMAC and the comparison.
//
// Input: records one after another, each a selector byte and a length byte
// followed by that many bytes (fewer at the end of the input), sent as one
// ATT PDU. The selector picks the link (bit 0), its security level (bits
// 1-2), whether the controller completes what is outstanding afterwards
// (bit 3) and whether 30 s pass (bit 4); bits 5-7 pick what the
// application does first: nothing, a notification or an indication of the
// record's bytes, stored CCC values from them, a cleared CCC table, a
// refusing write callback, a new name value, or a notification too long.
//
// Checked: every PDU the server sends is a whole response of a known kind
// within the MTU; every confirmation the application gets has a status the
// stack gives; at the end, with the links closed, every pool buffer is back.
#include <cstddef>
#include <cstdint>

#include "stack_fuzz_env.h"
#include "att_test_db.h"
#include "dm_main.h"
#include "fuzz_stand_ins.h"
#include "smp_api.h"

namespace
{

void attCback(attEvt_t *pEvt)
{
    if (pEvt->hdr.event == ATTS_HANDLE_VALUE_CNF)
    {
        const uint8_t s = pEvt->hdr.status;
        hciFuzzCheck(s == ATT_SUCCESS || s == ATT_ERR_MEMORY || s == ATT_ERR_TIMEOUT ||
                     s == ATT_ERR_OVERFLOW || s == ATT_ERR_CANCELLED || s == ATT_ERR_MTU_EXCEEDED);
    }
    // (The peer's notifications and stray responses reach the client.)
    hciFuzzCheck(pEvt->mtu >= ATT_DEFAULT_MTU && pEvt->mtu <= ATT_MAX_MTU);
}

void cccCback(attsCccEvt_t *pEvt)
{
    hciFuzzCheck(pEvt->idx < 2);
}

// A list of entries of entryLen bytes after a header of hdrLen.
bool entries(uint16_t len, uint16_t hdrLen, uint16_t entryLen)
{
    return entryLen != 0 && len > hdrLen && (len - hdrLen) % entryLen == 0;
}

void checkPdu(dmConnId_t, const uint8_t *p, uint16_t len)
{
    switch (p[0])
    {
        case ATT_PDU_ERR_RSP:
            hciFuzzCheck(len == 5 && p[4] != 0);
            break;
        case ATT_PDU_MTU_RSP:
            hciFuzzCheck(len == 3);
            break;
        case ATT_PDU_FIND_INFO_RSP:
            hciFuzzCheck(len >= 2 && (p[1] == 1 || p[1] == 2) &&
                         entries(len, 2, p[1] == 1 ? 4 : 18));
            break;
        case ATT_PDU_FIND_TYPE_RSP:
            hciFuzzCheck(entries(len, 1, 4));
            break;
        case ATT_PDU_READ_TYPE_RSP:
            hciFuzzCheck(len >= 2 && p[1] >= 2 && entries(len, 2, p[1]));
            break;
        case ATT_PDU_READ_GROUP_TYPE_RSP:
            hciFuzzCheck(len >= 2 && p[1] >= 4 && entries(len, 2, p[1]));
            break;
        case ATT_PDU_WRITE_RSP:
        case ATT_PDU_EXEC_WRITE_RSP:
        case ATT_PDU_VALUE_CNF: // the client confirming the peer's indication
            hciFuzzCheck(len == 1);
            break;
        case ATT_PDU_PREP_WRITE_RSP:
            hciFuzzCheck(len >= 5);
            break;
        case ATT_PDU_VALUE_NTF:
        case ATT_PDU_VALUE_IND:
            hciFuzzCheck(len >= 3);
            break;
        case ATT_PDU_READ_RSP:
        case ATT_PDU_READ_BLOB_RSP:
        case ATT_PDU_READ_MULT_RSP:
        case ATT_PDU_READ_MULT_VAR_RSP:
            break;
        default:
            hciFuzzCheck(false);
    }
}

void appAction(uint8_t action, dmConnId_t connId, const uint8_t *p, uint16_t len)
{
    uint16_t stored[2] = {0, 0};
    uint8_t big[250] = {};
    switch (action)
    {
        case 1:
            AttsHandleValueNtf(connId, atttest::kReportHdl, len, const_cast<uint8_t *>(p));
            break;
        case 2:
            AttsHandleValueInd(connId, atttest::kScHdl, len, const_cast<uint8_t *>(p));
            break;
        case 3:
            stored[0] = len > 0 ? p[0] : 0;
            stored[1] = len > 1 ? p[1] : 0;
            AttsCccInitTable(connId, stored);
            break;
        case 4:
            AttsCccClearTable(connId);
            break;
        case 5:
            atttest::writeCbackStatus = atttest::writeCbackStatus == 0 ? 0x80 : 0;
            break;
        case 6:
            AttsSetAttr(atttest::kNameHdl, len, const_cast<uint8_t *>(p));
            break;
        case 7:
            AttsHandleValueNtf(connId, atttest::kReportHdl, sizeof(big), big);
            break;
        default:
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    stackfuzz::Options options;
    options.attCback = attCback;
    options.attCheck = checkPdu;
    options.security = true;
    stackfuzz::setUp(options);
    atttest::installTestDb(cccCback);
    for (dmConnId_t id : {1, 2})
    {
        AttsCccInitTable(id, nullptr);
        uint8_t csrk[SMP_KEY_LEN] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                      0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, id};
        AttsSetCsrk(id, csrk);
    }
    stackfuzz::forEachRecord(
        data, size,
        [](uint8_t sel, const uint8_t *p, size_t len)
        {
            const dmConnId_t connId = (sel & 0x01) ? 2 : 1;
            dmConnCb.ccb[connId - 1].sec.secLevel = static_cast<uint8_t>((sel >> 1) & 0x03);
            appAction(static_cast<uint8_t>(sel >> 5), connId, p, static_cast<uint16_t>(len));
            stackfuzz::peerPdu(
                connId == 1 ? stackfuzz::kPeripheralHandle : stackfuzz::kCentralHandle, p, len);
            if ((sel & 0x08) != 0)
            {
                stackfuzz::completeAll();
            }
            if ((sel & 0x10) != 0)
            {
                stackfuzz::advanceMs(30000);
            }
        });
    stackfuzz::tearDown();
    return 0;
}
