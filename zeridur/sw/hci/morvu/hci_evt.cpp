// Event processing. Each event packet becomes a record in a short-lived pool
// buffer, passed to the device manager or the security service and freed;
// the core and the command window are fed on the way. The records' field
// parsers and the tables by callback code are in hci_evt_parse.cpp.
//
// Events come from outside: before a parser runs, the event's parameter
// length is checked against the bytes that parser reads (hciEvtParamLen), and
// the advertising-report walkers stop at the end of the event. A short event
// delivers no record and is never read past.

#include "hci_evt.h"

#include <cstring>

#include "byte_stream.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_main.h"
#include "wsf_buf.h"

namespace
{

// Each event packet enters at hciEvtProcessMsg, which switches on the event code; LE meta events
// go on to processLeMeta, which switches on the subevent code. Most events are then handed to
// deliver, which looks up a parser, a minimum parameter length and a record size in three tables
// indexed by callback code. Command Complete is mapped from its opcode to a callback code, and a
// failed Command Status may produce a synthesized failure record; both return the controller's
// command count through hciCmdRecvCmpl. Connection complete and disconnection complete also open
// or close the connection in the core by handle. kNoCode (0xFF) marks an opcode with no callback
// code.
constexpr uint8_t kNoCode = 0xFF;

// ---- Dispatch ----

bool toSecurity(uint8_t code)
{
    // These four codes are the results of commands that cmdCmplCode and processLeMeta map from
    // encryption, random number, P-256 key and DHKey operations; all other codes go to the event
    // callback.
    return code == HCI_LE_ENCRYPT_CMD_CMPL_CBACK_EVT || code == HCI_LE_RAND_CMD_CMPL_CBACK_EVT ||
           code == HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_CBACK_EVT ||
           code == HCI_LE_GENERATE_DHKEY_CMPL_CBACK_EVT;
}

// When the chosen callback is not set, the record is simply dropped; the caller still frees it.
void passUp(hciEvt_t *pMsg)
{
    if (toSecurity(pMsg->hdr.event))
    {
        if (hciCb.secCback != nullptr)
        {
            hciCb.secCback(pMsg);
        }
    }
    else if (hciCb.evtCback != nullptr)
    {
        hciCb.evtCback(pMsg);
    }
}

// Builds, delivers and frees the record of code; nothing when the
// parameters are shorter than the parser reads or no buffer is free.
void deliver(uint8_t code, uint8_t *p, uint8_t len, uint16_t opcode = 0)
{
    // The parser, length and size tables are all indexed by the callback code; a code with no
    // parser yields no record at all.
    const hciEvtParseFcn_t parse = hciEvtParseFcnTbl[code];
    // For example, if the table asks for 4 bytes and the event brought 3, nothing is allocated or
    // read.
    if (parse == nullptr || len < hciEvtParamLen[code])
    {
        return;
    }
    hciEvt_t *pMsg = static_cast<hciEvt_t *>(WsfBufAlloc(hciEvtCbackLen[code]));
    if (pMsg == nullptr)
    {
        return;
    }
    // Zeroing first means any field a parser does not fill reads as 0 in the callback.
    std::memset(pMsg, 0, hciEvtCbackLen[code]);
    pMsg->hdr.event = code;
    parse(pMsg, p, len);
    // One callback code can stand for several opcodes: all vendor opcodes share one, and the
    // receiver test, transmitter test and test end opcodes share another, so the record carries
    // the opcode to tell them apart.
    if (code == HCI_VENDOR_SPEC_CMD_CMPL_CBACK_EVT)
    {
        pMsg->vendorSpecCmdCmpl.opcode = opcode;
    }
    else if (code == HCI_LE_TEST_CMD_CMPL_CBACK_EVT)
    {
        pMsg->leTestCmdCmpl.opcode = opcode;
    }
    passUp(pMsg);
    // The record is freed as soon as the callback returns, so a callback must copy anything it
    // wants to keep.
    WsfBufFree(pMsg);
}

// A refused command that the device manager or the security service would
// otherwise wait on for ever: its operation ends with the status. Only the
// command written last can be answered, so its connection handle is known.
void cmdStatusFailed(uint8_t status, uint16_t opcode)
{
    // The switch decides whether the failure record carries a connection handle and which callback
    // gets it.
    bool withHandle;
    hciEvtCback_t dest = hciCb.evtCback;
    switch (opcode)
    {
        // Create Connection has no handle yet, so param stays 0.
        case HCI_OPCODE_LE_CREATE_CONN:
            withHandle = false;
            break;
        case HCI_OPCODE_DISCONNECT:
        case HCI_OPCODE_LE_CONN_UPDATE:
        case HCI_OPCODE_LE_READ_REMOTE_FEAT:
        case HCI_OPCODE_LE_START_ENCRYPTION:
            withHandle = true;
            break;
        // Key-generation failures go to the security callback, matching where their completions go
        // in passUp.
        case HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY:
        case HCI_OPCODE_LE_GENERATE_DHKEY:
            withHandle = false;
            dest = hciCb.secCback;
            break;
        // Any other opcode gets no failure record; the caller still returns the command count.
        default:
            return;
    }
    // The opcode must be the command written last, because hciCmdCb.cmdHandle only belongs to that
    // command; a status for any other opcode is ignored.
    if (opcode != hciCmdCb.cmdOpcode || dest == nullptr)
    {
        return;
    }
    hciEvt_t *pMsg = static_cast<hciEvt_t *>(WsfBufAlloc(sizeof(hciCmdStatusFailEvt_t)));
    if (pMsg == nullptr)
    {
        return;
    }
    std::memset(pMsg, 0, sizeof(hciCmdStatusFailEvt_t));
    pMsg->hdr.event = HCI_CMD_STATUS_FAIL_CBACK_EVT;
    pMsg->hdr.status = status;
    pMsg->hdr.param = withHandle ? hciCmdCb.cmdHandle : 0;
    pMsg->cmdStatusFail.opcode = opcode;
    dest(pMsg);
    WsfBufFree(pMsg);
}

// Pairs a command opcode with the callback code its Command Complete is delivered under.
struct OpcodeCode
{
    uint16_t opcode;
    uint8_t code;
};

// Searched in order and the first match wins; the three test opcodes deliberately share
// HCI_LE_TEST_CMD_CMPL_CBACK_EVT.
constexpr OpcodeCode kCmdCmplCodes[] = {
    {HCI_OPCODE_LE_CREATE_CONN_CANCEL, HCI_LE_CREATE_CONN_CANCEL_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_READ_RSSI, HCI_READ_RSSI_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_READ_CHAN_MAP, HCI_LE_READ_CHAN_MAP_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_READ_TX_PWR_LVL, HCI_READ_TX_PWR_LVL_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_LTK_REQ_REPL, HCI_LE_LTK_REQ_REPL_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_LTK_REQ_NEG_REPL, HCI_LE_LTK_REQ_NEG_REPL_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_ADD_DEV_RES_LIST, HCI_LE_ADD_DEV_TO_RES_LIST_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_REMOVE_DEV_RES_LIST, HCI_LE_REM_DEV_FROM_RES_LIST_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_CLEAR_RES_LIST, HCI_LE_CLEAR_RES_LIST_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_READ_PEER_RES_ADDR, HCI_LE_READ_PEER_RES_ADDR_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_READ_LOCAL_RES_ADDR, HCI_LE_READ_LOCAL_RES_ADDR_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_ADDR_RES_ENABLE, HCI_LE_SET_ADDR_RES_ENABLE_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_ENCRYPT, HCI_LE_ENCRYPT_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_RAND, HCI_LE_RAND_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_REM_CONN_PARAM_REP, HCI_LE_REM_CONN_PARAM_REP_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_REM_CONN_PARAM_NEG_REP, HCI_LE_REM_CONN_PARAM_NEG_REP_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_READ_DEF_DATA_LEN, HCI_LE_READ_DEF_DATA_LEN_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_WRITE_DEF_DATA_LEN, HCI_LE_WRITE_DEF_DATA_LEN_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_DATA_LEN, HCI_LE_SET_DATA_LEN_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_READ_MAX_DATA_LEN, HCI_LE_READ_MAX_DATA_LEN_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_WRITE_AUTH_PAYLOAD_TO, HCI_WRITE_AUTH_PAYLOAD_TO_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_READ_PHY, HCI_LE_READ_PHY_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_DEF_PHY, HCI_LE_SET_DEF_PHY_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_SCAN_ENABLE, HCI_LE_SCAN_ENABLE_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_ADV_ENABLE, HCI_LE_ADV_ENABLE_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_EXT_SCAN_ENABLE, HCI_LE_EXT_SCAN_ENABLE_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_EXT_ADV_ENABLE, HCI_LE_EXT_ADV_ENABLE_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_SET_PER_ADV_ENABLE, HCI_LE_PER_ADV_ENABLE_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_RECEIVER_TEST, HCI_LE_TEST_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_TRANSMITTER_TEST, HCI_LE_TEST_CMD_CMPL_CBACK_EVT},
    {HCI_OPCODE_LE_TEST_END, HCI_LE_TEST_CMD_CMPL_CBACK_EVT},
};

// The table is tried first, then any vendor-group opcode is passed to hciCoreVsCmdCmplRcvd;
// everything else gets kNoCode, so no record is built although the command count is still
// returned.
uint8_t cmdCmplCode(uint16_t opcode, uint8_t *pRet, uint8_t retLen)
{
    for (const OpcodeCode &oc : kCmdCmplCodes)
    {
        if (oc.opcode == opcode)
        {
            return oc.code;
        }
    }
    if (HCI_OPCODE_OGF(opcode) == HCI_OGF_VENDOR_SPEC)
    {
        return hciCoreVsCmdCmplRcvd(opcode, pRet, retLen);
    }
    return kNoCode;
}

// ---- Advertising reports (one buffer serves all reports of an event) ----
//
// An event carries up to 25 reports (the Core specification's limit; the
// event's length allows no more of the shortest kind): every report that
// is whole within the event is delivered, whatever count the event claims.

constexpr uint8_t kLegacyReportFixed = 10; // type, address type, address, length, RSSI
// Sixteen bytes: type 1, address type 1, address 6, direct address type 1, direct address 6, RSSI
// 1.
constexpr uint8_t kDirectReportLen =
    16; // type, address type, address, direct type and address, RSSI
// Twenty-four bytes: event type 2, address type 1, address 6, primary and secondary PHY 1 each,
// SID 1, TX power 1, RSSI 1, periodic interval 2, direct address type 1, direct address 6, data
// length 1.
constexpr uint8_t kExtReportFixed = 24;   // fields before the data
// The check is >=, so a report with 229 data bytes is still delivered and one with 230 ends the
// walk.
constexpr uint8_t kExtDataLenLimit = 230; // a report this long stops the walk
constexpr uint8_t kPerDataLenLimit = 249; // a report this long drops the event
// Seven bytes: sync handle 2, TX power 1, RSSI 1, unused 1, status 1, data length 1.
constexpr uint8_t kPerReportFixed = 7;    // fields before the data

// The buffer is sized for the largest data HCI_ADV_DATA_LEN allows, so every report of the event
// fits the same allocation.
void processAdvReport(uint8_t *p, uint8_t len)
{
    ByteReader r(p, len);
    const uint8_t numReports = r.u8();
    if (!r.ok() || hciCb.evtCback == nullptr)
    {
        return;
    }
    uint8_t *pBuf =
        static_cast<uint8_t *>(WsfBufAlloc(sizeof(hciLeAdvReportEvt_t) + HCI_ADV_DATA_LEN));
    if (pBuf == nullptr)
    {
        return;
    }
    hciLeAdvReportEvt_t *pRpt = reinterpret_cast<hciLeAdvReportEvt_t *>(pBuf);
    uint8_t *pData = pBuf + sizeof(hciLeAdvReportEvt_t);

    // A copy of the reader peeks ahead at the data length without moving r, so r stays at the
    // start of the report.
    for (unsigned i = 0; i < numReports; i++)
    {
        // The data length sits behind type, address type and address.
        ByteReader fixed = r;
        // Eight bytes are type 1, address type 1 and address 6.
        fixed.skip(8);
        const uint8_t dataLen = fixed.u8();
        // For example, a report with 31 data bytes needs 41 bytes left; with only 40 the walk
        // stops, and the reports already delivered stand.
        if (!fixed.ok() || dataLen > HCI_ADV_DATA_LEN ||
            r.left() < size_t{kLegacyReportFixed} + dataLen)
        {
            break;
        }
        *pRpt = hciLeAdvReportEvt_t{};
        pRpt->hdr.event = HCI_LE_ADV_REPORT_CBACK_EVT;
        pRpt->eventType = r.u8();
        pRpt->addrType = r.u8();
        r.copy(pRpt->addr, BDA_ADDR_LEN);
        // This is the same byte peeked above, so len and dataLen agree.
        pRpt->len = r.u8();
        r.copy(pData, dataLen);
        pRpt->pData = pData;
        pRpt->rssi = r.s8();
        // The callback gets the same buffer on each report; the next report overwrites it.
        hciCb.evtCback(reinterpret_cast<hciEvt_t *>(pRpt));
    }
    WsfBufFree(pBuf);
}

// Direct reports have no data, so one record-sized buffer is enough and is reused for every
// report.
void processDirectAdvReport(uint8_t *p, uint8_t len)
{
    ByteReader r(p, len);
    const uint8_t numReports = r.u8();
    if (!r.ok() || hciCb.evtCback == nullptr)
    {
        return;
    }
    hciLeAdvReportEvt_t *pRpt =
        static_cast<hciLeAdvReportEvt_t *>(WsfBufAlloc(sizeof(hciLeAdvReportEvt_t)));
    if (pRpt == nullptr)
    {
        return;
    }
    // For example, a count of 3 with 40 bytes after it delivers two reports (32 bytes) and stops,
    // since 8 bytes cannot hold a third.
    for (unsigned i = 0; i < numReports && r.left() >= kDirectReportLen; i++)
    {
        *pRpt = hciLeAdvReportEvt_t{};
        pRpt->hdr.event = HCI_LE_ADV_REPORT_CBACK_EVT;
        pRpt->eventType = r.u8();
        pRpt->addrType = r.u8();
        r.copy(pRpt->addr, BDA_ADDR_LEN);
        pRpt->directAddrType = r.u8();
        r.copy(pRpt->directAddr, BDA_ADDR_LEN);
        pRpt->rssi = r.s8();
        pRpt->len = 0;
        pRpt->pData = nullptr;
        hciCb.evtCback(reinterpret_cast<hciEvt_t *>(pRpt));
    }
    WsfBufFree(pRpt);
}

// Two passes over the reports: the first proves which are whole and finds the longest data, so the
// buffer is sized only for that; the second fills and delivers them.
void processExtAdvReport(uint8_t *p, uint8_t len)
{
    ByteReader r(p, len);
    const uint8_t numReports = r.u8();
    if (!r.ok() || hciCb.evtCback == nullptr)
    {
        return;
    }

    // First pass: how many reports are whole and deliverable, and the
    // longest data among them.
    unsigned deliverable = 0;
    uint8_t maxLen = 0;
    // q is a copy, so r still points at the first report for the second pass.
    for (ByteReader q = r; deliverable < numReports; deliverable++)
    {
        // The data length is the last of the fixed fields.
        q.skip(kExtReportFixed - 1);
        const uint8_t dataLen = q.u8();
        // A failed skip means the data runs past the end of the event; that report and all after
        // it are dropped.
        if (!q.ok() || dataLen >= kExtDataLenLimit || !q.skip(dataLen))
        {
            break;
        }
        maxLen = dataLen > maxLen ? dataLen : maxLen;
    }
    // With no whole report, nothing is allocated.
    if (deliverable == 0)
    {
        return;
    }

    // For example, reports with 20 and 31 data bytes get a buffer of the record plus 31 bytes.
    uint8_t *pBuf = static_cast<uint8_t *>(
        WsfBufAlloc(static_cast<uint16_t>(sizeof(hciLeExtAdvReportEvt_t) + maxLen)));
    if (pBuf == nullptr)
    {
        return;
    }
    hciLeExtAdvReportEvt_t *pRpt = reinterpret_cast<hciLeExtAdvReportEvt_t *>(pBuf);
    uint8_t *pData = pBuf + sizeof(hciLeExtAdvReportEvt_t);
    // The reads here need no checks: the first pass proved each of these reports lies whole within
    // the event.
    for (unsigned i = 0; i < deliverable; i++)
    {
        *pRpt = hciLeExtAdvReportEvt_t{};
        pRpt->hdr.event = HCI_LE_EXT_ADV_REPORT_CBACK_EVT;
        pRpt->eventType = r.u16();
        pRpt->addrType = r.u8();
        r.copy(pRpt->addr, BDA_ADDR_LEN);
        pRpt->priPhy = r.u8();
        pRpt->secPhy = r.u8();
        pRpt->advSid = r.u8();
        pRpt->txPower = r.s8();
        pRpt->rssi = r.s8();
        pRpt->perAdvInter = r.u16();
        pRpt->directAddrType = r.u8();
        r.copy(pRpt->directAddr, BDA_ADDR_LEN);
        pRpt->len = r.u8();
        r.copy(pData, pRpt->len);
        pRpt->pData = pData;
        hciCb.evtCback(reinterpret_cast<hciEvt_t *>(pRpt));
    }
    WsfBufFree(pBuf);
}

// A periodic report event carries a single report, so the checks cover the whole event at once.
void processPerAdvReport(uint8_t *p, uint8_t len)
{
    // The data length is the last of the fixed fields.
    ByteReader fixed(p, len);
    fixed.skip(kPerReportFixed - 1);
    const uint8_t dataLen = fixed.u8();
    // For example, a data length of 10 needs at least 17 bytes in the event.
    if (!fixed.ok() || hciCb.evtCback == nullptr || dataLen >= kPerDataLenLimit ||
        len < kPerReportFixed + dataLen)
    {
        return;
    }
    uint8_t *pBuf = static_cast<uint8_t *>(
        WsfBufAlloc(static_cast<uint16_t>(sizeof(hciLePerAdvReportEvt_t) + dataLen)));
    if (pBuf == nullptr)
    {
        return;
    }
    hciLePerAdvReportEvt_t *pRpt = reinterpret_cast<hciLePerAdvReportEvt_t *>(pBuf);
    *pRpt = hciLePerAdvReportEvt_t{};
    ByteReader r(p, len);
    pRpt->syncHandle = r.u16();
    pRpt->txPower = r.s8();
    pRpt->rssi = r.s8();
    pRpt->unused = r.u8();
    pRpt->status = r.u8();
    pRpt->len = r.u8();
    pRpt->pData = pBuf + sizeof(hciLePerAdvReportEvt_t);
    r.copy(pRpt->pData, dataLen);
    pRpt->hdr.event = HCI_LE_PER_ADV_REPORT_CBACK_EVT;
    // The record's header status is copied from the report's own status byte.
    pRpt->hdr.status = pRpt->status;
    hciCb.evtCback(reinterpret_cast<hciEvt_t *>(pRpt));
    WsfBufFree(pBuf);
}

// The subevent byte is stripped before dispatch, so deliver and the report walkers see only the
// subevent's parameters.
void processLeMeta(uint8_t *p, uint8_t len)
{
    ByteReader r(p, len);
    const uint8_t subevent = r.u8();
    if (!r.ok())
    {
        return;
    }
    // The successful read above proves len was at least 1, so this cannot wrap.
    p++;
    len--;

    switch (subevent)
    {
        case HCI_LE_CONN_CMPL_EVT:
        case HCI_LE_ENHANCED_CONN_CMPL_EVT:
        {
            const uint8_t code = subevent == HCI_LE_CONN_CMPL_EVT
                                     ? HCI_LE_CONN_CMPL_CBACK_EVT
                                     : HCI_LE_ENHANCED_CONN_CMPL_CBACK_EVT;
            // Checked here and not only in deliver, because status and handle are read below
            // before deliver runs.
            if (len < hciEvtParamLen[code])
            {
                return;
            }
            ByteReader r(p, len);
            const uint8_t status = r.u8();
            const uint16_t handle = r.u16();
            // Only a successful connection is opened in the core, and it is opened before the
            // record goes up, so the handle is known there when the callback runs.
            if (status == HCI_SUCCESS)
            {
                hciCoreConnOpen(handle);
            }
            deliver(code, p, len);
            return;
        }
        case HCI_LE_ADV_REPORT_EVT:
            processAdvReport(p, len);
            return;
        case HCI_LE_DIRECT_ADV_REPORT_EVT:
            processDirectAdvReport(p, len);
            return;
        case HCI_LE_EXT_ADV_REPORT_EVT:
            processExtAdvReport(p, len);
            return;
        case HCI_LE_PER_ADV_REPORT_EVT:
            processPerAdvReport(p, len);
            return;
        case HCI_LE_CONN_UPDATE_CMPL_EVT:
            deliver(HCI_LE_CONN_UPDATE_CMPL_CBACK_EVT, p, len);
            return;
        case HCI_LE_READ_REMOTE_FEAT_CMPL_EVT:
            deliver(HCI_LE_READ_REMOTE_FEAT_CMPL_CBACK_EVT, p, len);
            return;
        case HCI_LE_LTK_REQ_EVT:
            deliver(HCI_LE_LTK_REQ_CBACK_EVT, p, len);
            return;
        case HCI_LE_REM_CONN_PARAM_REQ_EVT:
            deliver(HCI_LE_REM_CONN_PARAM_REQ_CBACK_EVT, p, len);
            return;
        case HCI_LE_DATA_LEN_CHANGE_EVT:
            deliver(HCI_LE_DATA_LEN_CHANGE_CBACK_EVT, p, len);
            return;
        case HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_EVT:
            deliver(HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_CBACK_EVT, p, len);
            return;
        case HCI_LE_GENERATE_DHKEY_CMPL_EVT:
            deliver(HCI_LE_GENERATE_DHKEY_CMPL_CBACK_EVT, p, len);
            return;
        case HCI_LE_PHY_UPDATE_CMPL_EVT:
            deliver(HCI_LE_PHY_UPDATE_CMPL_CBACK_EVT, p, len);
            return;
        case HCI_LE_PER_ADV_SYNC_EST_EVT:
            deliver(HCI_LE_PER_ADV_SYNC_EST_CBACK_EVT, p, len);
            return;
        case HCI_LE_PER_ADV_SYNC_LOST_EVT:
            deliver(HCI_LE_PER_ADV_SYNC_LOST_CBACK_EVT, p, len);
            return;
        case HCI_LE_SCAN_TIMEOUT_EVT:
            deliver(HCI_LE_SCAN_TIMEOUT_CBACK_EVT, p, len);
            return;
        case HCI_LE_ADV_SET_TERM_EVT:
            deliver(HCI_LE_ADV_SET_TERM_CBACK_EVT, p, len);
            return;
        case HCI_LE_SCAN_REQ_RCVD_EVT:
            deliver(HCI_LE_SCAN_REQ_RCVD_CBACK_EVT, p, len);
            return;
        default:
            // Subevent 0 and 0x14 on are not used.
            return;
    }
}

} // namespace

// ---- Entry points ----

uint8_t hciCoreVsCmdCmplRcvd(uint16_t opcode, uint8_t *pMsg, uint8_t len)
{
    (void)opcode;
    (void)pMsg;
    (void)len;
    // Every vendor opcode gets the vendor callback code; the opcode and return parameters are not
    // looked at here.
    return HCI_VENDOR_SPEC_CMD_CMPL_CBACK_EVT;
}

// pEvt holds the event code, the parameter length, then the parameters; every case bounds its
// reads by that length.
void hciEvtProcessMsg(uint8_t *pEvt)
{
    const uint8_t evtCode = pEvt[0];
    const uint8_t len = pEvt[1];
    uint8_t *p = pEvt + HCI_EVT_HDR_LEN;

    switch (evtCode)
    {
        case HCI_DISCONNECT_CMPL_EVT:
        {
            // Checked here as well as in deliver, because status and handle are read below.
            if (len < hciEvtParamLen[HCI_DISCONNECT_CMPL_CBACK_EVT])
            {
                return;
            }
            // The record goes up before the connection is closed in the core, so the callback runs
            // while the core still holds the handle.
            deliver(HCI_DISCONNECT_CMPL_CBACK_EVT, p, len);
            ByteReader r(p, len);
            const uint8_t status = r.u8();
            const uint16_t handle = r.u16();
            // A failed disconnection leaves the link up: the record stays.
            if (status == HCI_SUCCESS)
            {
                hciCoreConnClose(handle);
            }
            return;
        }

        case HCI_ENC_CHANGE_EVT:
            deliver(HCI_ENC_CHANGE_CBACK_EVT, p, len);
            return;
        case HCI_READ_REMOTE_VER_INFO_CMPL_EVT:
            deliver(HCI_READ_REMOTE_VER_INFO_CMPL_CBACK_EVT, p, len);
            return;
        case HCI_HW_ERROR_EVT:
            deliver(HCI_HW_ERROR_CBACK_EVT, p, len);
            return;
        case HCI_ENC_KEY_REFRESH_CMPL_EVT:
            deliver(HCI_ENC_KEY_REFRESH_CMPL_CBACK_EVT, p, len);
            return;
        case HCI_AUTH_PAYLOAD_TIMEOUT_EVT:
            deliver(HCI_AUTH_PAYLOAD_TO_EXPIRED_CBACK_EVT, p, len);
            return;
        case HCI_VENDOR_SPEC_EVT:
            deliver(HCI_VENDOR_SPEC_CBACK_EVT, p, len);
            return;

        case HCI_CMD_CMPL_EVT:
        {
            // Packet count and opcode; without them the event means nothing.
            ByteReader r(p, len);
            const uint8_t numCmdPkts = r.u8();
            const uint16_t opcode = r.u16();
            if (!r.ok())
            {
                return;
            }
            // Return parameters start after the count (1 byte) and opcode (2 bytes); for example,
            // a length of 4 leaves a return length of 1, the status alone.
            uint8_t *pRet = p + 3;
            const uint8_t retLen = static_cast<uint8_t>(r.left());
            const uint8_t code = cmdCmplCode(opcode, pRet, retLen);
            if (code != kNoCode)
            {
                deliver(code, pRet, retLen, opcode);
            }
            // The count is returned even when no record was built, so the command window reopens
            // for every completion.
            hciCmdRecvCmpl(numCmdPkts);
            return;
        }

        case HCI_CMD_STATUS_EVT:
        {
            ByteReader r(p, len);
            const uint8_t status = r.u8();
            const uint8_t numCmdPkts = r.u8();
            const uint16_t opcode = r.u16();
            if (!r.ok())
            {
                return;
            }
            // A successful status builds no record; only the count is returned.
            if (status != HCI_SUCCESS)
            {
                cmdStatusFailed(status, opcode);
            }
            hciCmdRecvCmpl(numCmdPkts);
            return;
        }

        case HCI_NUM_CMPL_PKTS_EVT:
            // The raw parameters and their length go to the core, which reads the handle and count
            // pairs itself.
            hciCoreNumCmplPkts(p, len);
            return;

        case HCI_LE_META_EVT:
            // An LE meta event without even a subevent byte is dropped here.
            if (len < 1)
            {
                return;
            }
            processLeMeta(p, len);
            return;

        default:
            // Data Buffer Overflow and events the host does not use.
            return;
    }
}
