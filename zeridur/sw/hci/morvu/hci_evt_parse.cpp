// Event records: the field parsers, one per callback code, and the tables
// the processing in hci_evt.cpp goes by (parser, record size and parameter
// bytes read, per code).
//
// Each parser fills a zeroed record from the event's parameters. Its caller
// has already checked the parameter length against hciEvtParamLen, so a
// parser reads only bytes the event holds.

#include <cstring>

#include "byte_stream.h"
#include "hci_evt.h"

namespace
{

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
