// Event parser. Each event packet becomes a record in a short-lived pool
// buffer, passed to the device manager or the security service and freed.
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

constexpr uint8_t kNoCode = 0xFF;

// ---- Parsers (pMsg zeroed, header event set; len already checked) ----

void parseLeConnCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeConnCmplEvt_t &e = pMsg->leConnCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.role = r.u8();
    e.addrType = r.u8();
    r.copy(e.peerAddr, BDA_ADDR_LEN);
    e.connInterval = r.u16();
    e.connLatency = r.u16();
    e.supTimeout = r.u16();
    e.clockAccuracy = r.u8();
    std::memset(e.localRpa, 0, BDA_ADDR_LEN);
    std::memset(e.peerRpa, 0, BDA_ADDR_LEN);
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseLeEnhancedConnCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeConnCmplEvt_t &e = pMsg->leConnCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.role = r.u8();
    e.addrType = r.u8();
    r.copy(e.peerAddr, BDA_ADDR_LEN);
    r.copy(e.localRpa, BDA_ADDR_LEN);
    r.copy(e.peerRpa, BDA_ADDR_LEN);
    e.connInterval = r.u16();
    e.connLatency = r.u16();
    e.supTimeout = r.u16();
    e.clockAccuracy = r.u8();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseDisconnectCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciDisconnectCmplEvt_t &e = pMsg->disconnectCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.reason = r.u8();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseLeConnUpdateCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeConnUpdateCmplEvt_t &e = pMsg->leConnUpdateCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.connInterval = r.u16();
    e.connLatency = r.u16();
    e.supTimeout = r.u16();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

// Records of a status alone (the header takes it too).
void parseStatusOnly(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    // Every such record is a header followed by its status byte.
    const uint8_t status = ByteReader(p, len).u8();
    pMsg->leCreateConnCancelCmdCmpl.status = status;
    pMsg->hdr.status = status;
}

// Header-only records whose header carries the status.
void parseHdrStatus(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    pMsg->hdr.status = ByteReader(p, len).u8();
}

// Records of status and connection handle.
template <typename T> void parseStatusHandle(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    T &e = *reinterpret_cast<T *>(pMsg);
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseReadRssiCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciReadRssiCmdCmplEvt_t &e = pMsg->readRssiCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.rssi = r.s8();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseReadChanMapCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciReadChanMapCmdCmplEvt_t &e = pMsg->readChanMapCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    r.copy(e.chanMap, sizeof(e.chanMap));
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseReadTxPwrLvlCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciReadTxPwrLvlCmdCmplEvt_t &e = pMsg->readTxPwrLvlCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u8();
    r.skip(1); // high byte of the handle
    e.pwrLvl = r.s8();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseReadRemoteVerInfoCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciReadRemoteVerInfoCmplEvt_t &e = pMsg->readRemoteVerInfoCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.version = r.u8();
    e.mfrName = r.u16();
    e.subversion = r.u16();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseLeReadRemoteFeatCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeReadRemoteFeatCmplEvt_t &e = pMsg->leReadRemoteFeatCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    r.copy(e.features, sizeof(e.features));
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseEncChange(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciEncChangeEvt_t &e = pMsg->encChange;
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.enabled = r.u8();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseLeLtkReq(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeLtkReqEvt_t &e = pMsg->leLtkReq;
    ByteReader r(p, len);
    e.handle = r.u16();
    r.copy(e.randNum, sizeof(e.randNum));
    e.encDiversifier = r.u16();
    e.hdr.param = e.handle;
}

// Return parameters behind the opcode: status, then the command's own. The
// record keeps what fits.
void parseVendorSpecCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciVendorSpecCmdCmplEvt_t &e = pMsg->vendorSpecCmdCmpl;
    ByteReader r(p, len);
    e.hdr.status = r.u8();
    r.copy(e.param, r.left() < HCI_VS_PARAM_LEN ? r.left() : HCI_VS_PARAM_LEN);
}

// Status, then (LE Test End) the packets received. Which command it was is
// set by the caller from the event.
void parseLeTestCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeTestCmdCmplEvt_t &e = pMsg->leTestCmdCmpl;
    ByteReader r(p, len);
    e.hdr.status = r.u8();
    if (r.left() >= 2)
    {
        e.numPackets = r.u16();
    }
}

void parseVendorSpec(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    ByteReader(p, len).copy(pMsg->vendorSpec.param,
                            len < HCI_VS_PARAM_LEN ? len : HCI_VS_PARAM_LEN);
}

void parseHwError(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    pMsg->hwError.code = ByteReader(p, len).u8();
}

void parseLeReadPeerResAddrCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeReadPeerResAddrCmdCmplEvt_t &e = pMsg->leReadPeerResAddrCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    r.copy(e.peerRpa, BDA_ADDR_LEN);
    e.hdr.status = e.status;
}

void parseLeReadLocalResAddrCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeReadLocalResAddrCmdCmplEvt_t &e = pMsg->leReadLocalResAddrCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    r.copy(e.localRpa, BDA_ADDR_LEN);
    e.hdr.status = e.status;
}

void parseLeEncryptCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeEncryptCmdCmplEvt_t &e = pMsg->leEncryptCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    r.copy(e.data, sizeof(e.data));
    e.hdr.status = e.status;
}

void parseLeRandCmdCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeRandCmdCmplEvt_t &e = pMsg->leRandCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    r.copy(e.randNum, sizeof(e.randNum));
    e.hdr.status = e.status;
}

void parseLeReadDefDataLen(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeReadDefDataLenEvt_t &e = pMsg->leReadDefDataLenCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.suggestedMaxTxOctets = r.u16();
    e.suggestedMaxTxTime = r.u16();
    e.hdr.status = e.status;
}

void parseLeReadMaxDataLen(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeReadMaxDataLenEvt_t &e = pMsg->leReadMaxDataLenCmdCmpl;
    ByteReader r(p, len);
    e.status = r.u8();
    e.supportedMaxTxOctets = r.u16();
    e.supportedMaxTxTime = r.u16();
    e.supportedMaxRxOctets = r.u16();
    e.supportedMaxRxTime = r.u16();
    e.hdr.status = e.status;
}

void parseLeRemConnParamReq(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeRemConnParamReqEvt_t &e = pMsg->leRemConnParamReq;
    ByteReader r(p, len);
    e.handle = r.u16();
    e.intervalMin = r.u16();
    e.intervalMax = r.u16();
    e.latency = r.u16();
    e.timeout = r.u16();
    e.hdr.param = e.handle;
}

void parseLeDataLenChange(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeDataLenChangeEvt_t &e = pMsg->leDataLenChange;
    ByteReader r(p, len);
    e.handle = r.u16();
    e.maxTxOctets = r.u16();
    e.maxTxTime = r.u16();
    e.maxRxOctets = r.u16();
    e.maxRxTime = r.u16();
    e.hdr.param = e.handle;
}

void parseLeP256Cmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeP256CmplEvt_t &e = pMsg->leP256;
    ByteReader r(p, len);
    e.status = r.u8();
    r.copy(e.key, sizeof(e.key));
    e.hdr.status = e.status;
}

void parseLeGenDhKeyCmpl(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeGenDhKeyEvt_t &e = pMsg->leGenDHKey;
    ByteReader r(p, len);
    e.status = r.u8();
    r.copy(e.key, sizeof(e.key));
    e.hdr.status = e.status;
}

void parseAuthPayloadToExpired(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciAuthPayloadToExpiredEvt_t &e = pMsg->authPayloadToExpired;
    e.handle = ByteReader(p, len).u16();
    e.hdr.param = e.handle;
}

template <typename T> void parsePhy(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    T &e = *reinterpret_cast<T *>(pMsg);
    ByteReader r(p, len);
    e.status = r.u8();
    e.handle = r.u16();
    e.txPhy = r.u8();
    e.rxPhy = r.u8();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseLeScanTimeout(hciEvt_t *, uint8_t *, uint8_t)
{
    // Header only.
}

void parseLeAdvSetTerm(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeAdvSetTermEvt_t &e = pMsg->leAdvSetTerm;
    ByteReader r(p, len);
    e.status = r.u8();
    e.advHandle = r.u8();
    e.handle = r.u16();
    e.numComplEvts = r.u8();
    e.hdr.param = e.handle;
    e.hdr.status = e.status;
}

void parseLeScanReqRcvd(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLeScanReqRcvdEvt_t &e = pMsg->leScanReqRcvd;
    ByteReader r(p, len);
    e.advHandle = r.u8();
    e.scanAddrType = r.u8();
    r.copy(e.scanAddr, BDA_ADDR_LEN);
}

void parseLePerAdvSyncEst(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    hciLePerAdvSyncEstEvt_t &e = pMsg->lePerAdvSyncEst;
    ByteReader r(p, len);
    e.status = r.u8();
    e.syncHandle = r.u16();
    e.advSid = r.u8();
    e.advAddrType = r.u8();
    r.copy(e.advAddr, BDA_ADDR_LEN);
    e.advPhy = r.u8();
    e.perAdvInterval = r.u16();
    e.clockAccuracy = r.u8();
    e.hdr.status = e.status;
}

void parseLePerAdvSyncLost(hciEvt_t *pMsg, uint8_t *p, uint8_t len)
{
    pMsg->lePerAdvSyncLost.syncHandle = ByteReader(p, len).u16();
}

// ---- Dispatch ----

bool toSecurity(uint8_t code)
{
    return code == HCI_LE_ENCRYPT_CMD_CMPL_CBACK_EVT || code == HCI_LE_RAND_CMD_CMPL_CBACK_EVT ||
           code == HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_CBACK_EVT ||
           code == HCI_LE_GENERATE_DHKEY_CMPL_CBACK_EVT;
}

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
    const hciEvtParseFcn_t parse = hciEvtParseFcnTbl[code];
    if (parse == nullptr || len < hciEvtParamLen[code])
    {
        return;
    }
    hciEvt_t *pMsg = static_cast<hciEvt_t *>(WsfBufAlloc(hciEvtCbackLen[code]));
    if (pMsg == nullptr)
    {
        return;
    }
    std::memset(pMsg, 0, hciEvtCbackLen[code]);
    pMsg->hdr.event = code;
    parse(pMsg, p, len);
    if (code == HCI_VENDOR_SPEC_CMD_CMPL_CBACK_EVT)
    {
        pMsg->vendorSpecCmdCmpl.opcode = opcode;
    }
    else if (code == HCI_LE_TEST_CMD_CMPL_CBACK_EVT)
    {
        pMsg->leTestCmdCmpl.opcode = opcode;
    }
    passUp(pMsg);
    WsfBufFree(pMsg);
}

// A refused command that the device manager or the security service would
// otherwise wait on for ever: its operation ends with the status. Only the
// command written last can be answered, so its connection handle is known.
void cmdStatusFailed(uint8_t status, uint16_t opcode)
{
    bool withHandle;
    hciEvtCback_t dest = hciCb.evtCback;
    switch (opcode)
    {
        case HCI_OPCODE_LE_CREATE_CONN:
            withHandle = false;
            break;
        case HCI_OPCODE_DISCONNECT:
        case HCI_OPCODE_LE_CONN_UPDATE:
        case HCI_OPCODE_LE_READ_REMOTE_FEAT:
        case HCI_OPCODE_LE_START_ENCRYPTION:
            withHandle = true;
            break;
        case HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY:
        case HCI_OPCODE_LE_GENERATE_DHKEY:
            withHandle = false;
            dest = hciCb.secCback;
            break;
        default:
            return;
    }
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

struct OpcodeCode
{
    uint16_t opcode;
    uint8_t code;
};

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
constexpr uint8_t kDirectReportLen =
    16; // type, address type, address, direct type and address, RSSI
constexpr uint8_t kExtReportFixed = 24;   // fields before the data
constexpr uint8_t kExtDataLenLimit = 230; // a report this long stops the walk
constexpr uint8_t kPerDataLenLimit = 249; // a report this long drops the event
constexpr uint8_t kPerReportFixed = 7;    // fields before the data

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

    for (unsigned i = 0; i < numReports; i++)
    {
        // The data length sits behind type, address type and address.
        ByteReader fixed = r;
        fixed.skip(8);
        const uint8_t dataLen = fixed.u8();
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
        pRpt->len = r.u8();
        r.copy(pData, dataLen);
        pRpt->pData = pData;
        pRpt->rssi = r.s8();
        hciCb.evtCback(reinterpret_cast<hciEvt_t *>(pRpt));
    }
    WsfBufFree(pBuf);
}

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
    for (ByteReader q = r; deliverable < numReports; deliverable++)
    {
        // The data length is the last of the fixed fields.
        q.skip(kExtReportFixed - 1);
        const uint8_t dataLen = q.u8();
        if (!q.ok() || dataLen >= kExtDataLenLimit || !q.skip(dataLen))
        {
            break;
        }
        maxLen = dataLen > maxLen ? dataLen : maxLen;
    }
    if (deliverable == 0)
    {
        return;
    }

    uint8_t *pBuf = static_cast<uint8_t *>(
        WsfBufAlloc(static_cast<uint16_t>(sizeof(hciLeExtAdvReportEvt_t) + maxLen)));
    if (pBuf == nullptr)
    {
        return;
    }
    hciLeExtAdvReportEvt_t *pRpt = reinterpret_cast<hciLeExtAdvReportEvt_t *>(pBuf);
    uint8_t *pData = pBuf + sizeof(hciLeExtAdvReportEvt_t);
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

void processPerAdvReport(uint8_t *p, uint8_t len)
{
    // The data length is the last of the fixed fields.
    ByteReader fixed(p, len);
    fixed.skip(kPerReportFixed - 1);
    const uint8_t dataLen = fixed.u8();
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
    pRpt->hdr.status = pRpt->status;
    hciCb.evtCback(reinterpret_cast<hciEvt_t *>(pRpt));
    WsfBufFree(pBuf);
}

void processLeMeta(uint8_t *p, uint8_t len)
{
    ByteReader r(p, len);
    const uint8_t subevent = r.u8();
    if (!r.ok())
    {
        return;
    }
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
            if (len < hciEvtParamLen[code])
            {
                return;
            }
            ByteReader r(p, len);
            const uint8_t status = r.u8();
            const uint16_t handle = r.u16();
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

// ---- Tables ----

const hciEvtParseFcn_t hciEvtParseFcnTbl[HCI_NUM_CBACK_EVT] = {
    nullptr,                                           // 0 reset sequence complete
    parseLeConnCmpl,                                   // 1
    parseLeEnhancedConnCmpl,                           // 2
    parseDisconnectCmpl,                               // 3
    parseLeConnUpdateCmpl,                             // 4
    parseStatusOnly,                                   // 5 LE create connection cancel
    nullptr,                                           // 6 advertising report
    parseReadRssiCmdCmpl,                              // 7
    parseReadChanMapCmdCmpl,                           // 8
    parseReadTxPwrLvlCmdCmpl,                          // 9
    parseReadRemoteVerInfoCmpl,                        // 10
    parseLeReadRemoteFeatCmpl,                         // 11
    parseStatusHandle<hciLeLtkReqReplCmdCmplEvt_t>,    // 12
    parseStatusHandle<hciLeLtkReqNegReplCmdCmplEvt_t>, // 13
    parseStatusHandle<hciEncKeyRefreshCmpl_t>,         // 14
    parseEncChange,                                    // 15
    parseLeLtkReq,                                     // 16
    nullptr,                                           // 17 vendor command status (never produced)
    parseVendorSpecCmdCmpl,                            // 18
    parseVendorSpec,                                   // 19
    parseHwError,                                      // 20
    parseStatusOnly,                                   // 21 add device to resolving list
    parseStatusOnly,                                   // 22 remove device from resolving list
    parseStatusOnly,                                   // 23 clear resolving list
    parseLeReadPeerResAddrCmdCmpl,                     // 24
    parseLeReadLocalResAddrCmdCmpl,                    // 25
    parseStatusOnly,                                   // 26 set address resolution enable
    parseLeEncryptCmdCmpl,                             // 27
    parseLeRandCmdCmpl,                                // 28
    parseStatusHandle<hciLeRemConnParamRepEvt_t>,      // 29
    parseStatusHandle<hciLeRemConnParamNegRepEvt_t>,   // 30
    parseLeReadDefDataLen,                             // 31
    parseStatusOnly,                                   // 32 write suggested default data length
    parseStatusHandle<hciLeSetDataLenEvt_t>,           // 33
    parseLeReadMaxDataLen,                             // 34
    parseLeRemConnParamReq,                            // 35
    parseLeDataLenChange,                              // 36
    parseLeP256Cmpl,                                   // 37
    parseLeGenDhKeyCmpl,                               // 38
    parseStatusHandle<hciWriteAuthPayloadToCmdCmplEvt_t>, // 39
    parseAuthPayloadToExpired,                            // 40
    parsePhy<hciLeReadPhyCmdCmplEvt_t>,                   // 41
    parseStatusOnly,                                      // 42 set default PHY
    parsePhy<hciLePhyUpdateEvt_t>,                        // 43
    nullptr,                                              // 44 extended advertising report
    parseLeScanTimeout,                                   // 45
    parseLeAdvSetTerm,                                    // 46
    parseLeScanReqRcvd,                                   // 47
    parseLePerAdvSyncEst,                                 // 48
    nullptr,                                              // 49 periodic advertising report
    parseLePerAdvSyncLost,                                // 50
    nullptr,        // 51 channel selection algorithm (never produced)
    parseHdrStatus, // 52 scan enable
    parseHdrStatus, // 53 advertising enable
    parseHdrStatus, // 54 extended scan enable
    parseHdrStatus, // 55 extended advertising enable
    parseHdrStatus, // 56 periodic advertising enable
    nullptr,        // 57 failed Command Status (own processing)
    parseLeTestCmdCmpl, // 58
};

const uint8_t hciEvtCbackLen[HCI_NUM_CBACK_EVT] = {
    sizeof(wsfMsgHdr_t),                        // 0
    sizeof(hciLeConnCmplEvt_t),                 // 1
    sizeof(hciLeConnCmplEvt_t),                 // 2
    sizeof(hciDisconnectCmplEvt_t),             // 3
    sizeof(hciLeConnUpdateCmplEvt_t),           // 4
    sizeof(hciLeCreateConnCancelCmdCmplEvt_t),  // 5
    sizeof(hciLeAdvReportEvt_t),                // 6
    sizeof(hciReadRssiCmdCmplEvt_t),            // 7
    sizeof(hciReadChanMapCmdCmplEvt_t),         // 8
    sizeof(hciReadTxPwrLvlCmdCmplEvt_t),        // 9
    sizeof(hciReadRemoteVerInfoCmplEvt_t),      // 10
    sizeof(hciLeReadRemoteFeatCmplEvt_t),       // 11
    sizeof(hciLeLtkReqReplCmdCmplEvt_t),        // 12
    sizeof(hciLeLtkReqNegReplCmdCmplEvt_t),     // 13
    sizeof(hciEncKeyRefreshCmpl_t),             // 14
    sizeof(hciEncChangeEvt_t),                  // 15
    sizeof(hciLeLtkReqEvt_t),                   // 16
    sizeof(hciVendorSpecCmdStatusEvt_t),        // 17
    sizeof(hciVendorSpecCmdCmplEvt_t),          // 18
    sizeof(hciVendorSpecEvt_t),                 // 19
    sizeof(hciHwErrorEvt_t),                    // 20
    sizeof(hciLeAddDevToResListCmdCmplEvt_t),   // 21
    sizeof(hciLeRemDevFromResListCmdCmplEvt_t), // 22
    sizeof(hciLeClearResListCmdCmplEvt_t),      // 23
    sizeof(hciLeReadPeerResAddrCmdCmplEvt_t),   // 24
    sizeof(hciLeReadLocalResAddrCmdCmplEvt_t),  // 25
    sizeof(hciLeSetAddrResEnableCmdCmplEvt_t),  // 26
    sizeof(hciLeEncryptCmdCmplEvt_t),           // 27
    sizeof(hciLeRandCmdCmplEvt_t),              // 28
    sizeof(hciLeRemConnParamRepEvt_t),          // 29
    sizeof(hciLeRemConnParamNegRepEvt_t),       // 30
    sizeof(hciLeReadDefDataLenEvt_t),           // 31
    sizeof(hciLeWriteDefDataLenEvt_t),          // 32
    sizeof(hciLeSetDataLenEvt_t),               // 33
    sizeof(hciLeReadMaxDataLenEvt_t),           // 34
    sizeof(hciLeRemConnParamReqEvt_t),          // 35
    sizeof(hciLeDataLenChangeEvt_t),            // 36
    sizeof(hciLeP256CmplEvt_t),                 // 37
    sizeof(hciLeGenDhKeyEvt_t),                 // 38
    sizeof(hciWriteAuthPayloadToCmdCmplEvt_t),  // 39
    sizeof(hciAuthPayloadToExpiredEvt_t),       // 40
    sizeof(hciLeReadPhyCmdCmplEvt_t),           // 41
    sizeof(hciLeSetDefPhyCmdCmplEvt_t),         // 42
    sizeof(hciLePhyUpdateEvt_t),                // 43
    sizeof(hciLeExtAdvReportEvt_t),             // 44
    sizeof(hciLeScanTimeoutEvt_t),              // 45
    sizeof(hciLeAdvSetTermEvt_t),               // 46
    sizeof(hciLeScanReqRcvdEvt_t),              // 47
    sizeof(hciLePerAdvSyncEstEvt_t),            // 48
    sizeof(hciLePerAdvReportEvt_t),             // 49
    sizeof(hciLePerAdvSyncLostEvt_t),           // 50
    sizeof(hciLeChSelAlgoEvt_t),                // 51
    sizeof(wsfMsgHdr_t),                        // 52
    sizeof(wsfMsgHdr_t),                        // 53
    sizeof(wsfMsgHdr_t),                        // 54
    sizeof(wsfMsgHdr_t),                        // 55
    sizeof(wsfMsgHdr_t),                        // 56
    sizeof(hciCmdStatusFailEvt_t),              // 57
    sizeof(hciLeTestCmdCmplEvt_t),              // 58
};

// Parameter bytes each parser reads (for Command Complete: the return
// parameters from the status on; for LE Meta: the bytes behind the
// subevent).
const uint8_t hciEvtParamLen[HCI_NUM_CBACK_EVT] = {
    0,  // 0
    18, // 1 status, handle, role, address type and address, interval, latency, timeout, accuracy
    30, // 2 as 1 plus the local and peer resolvable private addresses
    4,  // 3 status, handle, reason
    9,  // 4 status, handle, interval, latency, timeout
    1,  // 5
    0,  // 6 (own processing)
    4,  // 7 status, handle, RSSI
    8,  // 8 status, handle, channel map
    4,  // 9 status, handle, level
    8,  // 10 status, handle, version, manufacturer, subversion
    11, // 11 status, handle, features
    3,  // 12 status, handle
    3,  // 13
    3,  // 14
    4,  // 15 status, handle, enabled
    12, // 16 handle, random number, diversifier
    0,  // 17 (never produced)
    1,  // 18 status
    0,  // 19
    1,  // 20 code
    1,  // 21
    1,  // 22
    1,  // 23
    7,  // 24 status, address
    7,  // 25
    1,  // 26
    17, // 27 status, data
    9,  // 28 status, random number
    3,  // 29 status, handle
    3,  // 30
    5,  // 31 status, octets, time
    1,  // 32
    3,  // 33 status, handle
    9,  // 34 status, four values
    10, // 35 handle, four values
    10, // 36 handle, four values
    65, // 37 status, key
    33, // 38 status, key
    3,  // 39 status, handle
    2,  // 40 handle
    5,  // 41 status, handle, two PHYs
    1,  // 42
    5,  // 43 status, handle, two PHYs
    0,  // 44 (own processing)
    0,  // 45
    5,  // 46 status, advertising handle, handle, completed events
    8,  // 47 advertising handle, address type, address
    15, // 48 status, sync handle, SID, address type and address, PHY, interval, accuracy
    0,  // 49 (own processing)
    2,  // 50 sync handle
    0,  // 51 (never produced)
    1,  // 52 status
    1,  // 53
    1,  // 54
    1,  // 55
    1,  // 56
    0,  // 57 (own processing)
    1,  // 58 status (LE Test End: then the packet count)
};

// Record sizes of the target, which decide the pool each record takes.
static_assert(sizeof(hciLeConnCmplEvt_t) == 36);
static_assert(sizeof(hciDisconnectCmplEvt_t) == 10);
static_assert(sizeof(hciLeConnUpdateCmplEvt_t) == 14);
static_assert(sizeof(hciLeCreateConnCancelCmdCmplEvt_t) == 6);
static_assert(sizeof(hciReadRssiCmdCmplEvt_t) == 10);
static_assert(sizeof(hciReadChanMapCmdCmplEvt_t) == 14);
static_assert(sizeof(hciReadTxPwrLvlCmdCmplEvt_t) == 8);
static_assert(sizeof(hciReadRemoteVerInfoCmplEvt_t) == 14);
static_assert(sizeof(hciLeReadRemoteFeatCmplEvt_t) == 16);
static_assert(sizeof(hciLeLtkReqReplCmdCmplEvt_t) == 8);
static_assert(sizeof(hciEncKeyRefreshCmpl_t) == 8);
static_assert(sizeof(hciEncChangeEvt_t) == 10);
static_assert(sizeof(hciLeLtkReqEvt_t) == 16);
static_assert(sizeof(hciVendorSpecCmdStatusEvt_t) == 6);
static_assert(sizeof(hciVendorSpecCmdCmplEvt_t) == 70);
static_assert(sizeof(hciVendorSpecEvt_t) == 68);
static_assert(sizeof(hciHwErrorEvt_t) == 6);
static_assert(sizeof(hciLeReadPeerResAddrCmdCmplEvt_t) == 12);
static_assert(sizeof(hciLeEncryptCmdCmplEvt_t) == 22);
static_assert(sizeof(hciLeRandCmdCmplEvt_t) == 14);
static_assert(sizeof(hciLeReadDefDataLenEvt_t) == 10);
static_assert(sizeof(hciLeReadMaxDataLenEvt_t) == 14);
static_assert(sizeof(hciLeRemConnParamReqEvt_t) == 14);
static_assert(sizeof(hciLeDataLenChangeEvt_t) == 14);
static_assert(sizeof(hciLeP256CmplEvt_t) == 70);
static_assert(sizeof(hciLeGenDhKeyEvt_t) == 38);
static_assert(sizeof(hciAuthPayloadToExpiredEvt_t) == 6);
static_assert(sizeof(hciLeReadPhyCmdCmplEvt_t) == 10);
static_assert(sizeof(hciLeAdvSetTermEvt_t) == 10);
static_assert(sizeof(hciLeScanReqRcvdEvt_t) == 12);
static_assert(sizeof(hciLePerAdvSyncEstEvt_t) == 22);
static_assert(sizeof(hciLePerAdvSyncLostEvt_t) == 6);
static_assert(sizeof(hciLeChSelAlgoEvt_t) == 4);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(hciLeAdvReportEvt_t) == 28);
static_assert(sizeof(hciLeExtAdvReportEvt_t) == 32);
static_assert(sizeof(hciLePerAdvReportEvt_t) == 16);
#endif

// ---- Entry points ----

uint8_t hciCoreVsCmdCmplRcvd(uint16_t opcode, uint8_t *pMsg, uint8_t len)
{
    (void)opcode;
    (void)pMsg;
    (void)len;
    return HCI_VENDOR_SPEC_CMD_CMPL_CBACK_EVT;
}

void hciEvtProcessMsg(uint8_t *pEvt)
{
    const uint8_t evtCode = pEvt[0];
    const uint8_t len = pEvt[1];
    uint8_t *p = pEvt + HCI_EVT_HDR_LEN;

    switch (evtCode)
    {
        case HCI_DISCONNECT_CMPL_EVT:
        {
            if (len < hciEvtParamLen[HCI_DISCONNECT_CMPL_CBACK_EVT])
            {
                return;
            }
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
            uint8_t *pRet = p + 3;
            const uint8_t retLen = static_cast<uint8_t>(r.left());
            const uint8_t code = cmdCmplCode(opcode, pRet, retLen);
            if (code != kNoCode)
            {
                deliver(code, pRet, retLen, opcode);
            }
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
            if (status != HCI_SUCCESS)
            {
                cmdStatusFailed(status, opcode);
            }
            hciCmdRecvCmpl(numCmdPkts);
            return;
        }

        case HCI_NUM_CMPL_PKTS_EVT:
            hciCoreNumCmplPkts(p, len);
            return;

        case HCI_LE_META_EVT:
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
