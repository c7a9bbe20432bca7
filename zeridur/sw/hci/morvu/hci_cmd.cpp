// HCI commands: the builders and the one-command window with its guard.
//
// The window: a command is written only while the controller may take one
// (numCmdPkts 1); writing closes it and starts the 10-second guard; the next
// Command Complete or Command Status reopens it, whatever count it carries,
// and writes the next queued command. Commands leave in the order they were
// built.

#include "hci_cmd.h"

#include "hci_api.h"
#include "hci_bytes.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "wsf_msg.h"

hciCmdCb_t hciCmdCb;

void HciCmdResetState(void)
{
    hciCmdCb = hciCmdCb_t{};
}

namespace
{

using hci_bytes::put16;
using hci_bytes::put8;
using hci_bytes::putBytes;
using hci_bytes::putZeros;

constexpr uint16_t kKeyLen = 16;
constexpr uint16_t kRandLen = 8;
constexpr uint16_t kMaskLen = 8;
constexpr uint16_t kP256CoordLen = 32;

// Parameters of a command; the builder fills them and send() queues it.
uint8_t *params(uint8_t *pBuf)
{
    return pBuf + HCI_CMD_HDR_LEN;
}

void sendNoParams(uint16_t opcode)
{
    hciCmdSend(hciCmdAlloc(opcode, 0));
}

void sendHandleOnly(uint16_t opcode, uint16_t handle)
{
    if (uint8_t *pBuf = hciCmdAlloc(opcode, 2))
    {
        put16(params(pBuf), handle);
        hciCmdSend(pBuf);
    }
}

void sendBytes(uint16_t opcode, const uint8_t *pData, uint16_t len)
{
    if (uint8_t *pBuf = hciCmdAlloc(opcode, len))
    {
        putBytes(params(pBuf), pData, len);
        hciCmdSend(pBuf);
    }
}

uint8_t *putConnSpec(uint8_t *p, const hciConnSpec_t *pConnSpec)
{
    p = put16(p, pConnSpec->connIntervalMin);
    p = put16(p, pConnSpec->connIntervalMax);
    p = put16(p, pConnSpec->connLatency);
    p = put16(p, pConnSpec->supTimeout);
    p = put16(p, pConnSpec->minCeLen);
    return put16(p, pConnSpec->maxCeLen);
}

void sendAdvData(uint16_t opcode, uint8_t len, const uint8_t *pData)
{
    // The parameter is always the full 31 bytes; more does not fit.
    if (len > HCI_ADV_DATA_LEN)
    {
        return;
    }
    if (uint8_t *pBuf = hciCmdAlloc(opcode, HCI_ADV_DATA_LEN + 1))
    {
        uint8_t *p = put8(params(pBuf), len);
        p = putBytes(p, pData, len);
        putZeros(p, HCI_ADV_DATA_LEN - len);
        hciCmdSend(pBuf);
    }
}

} // namespace

// ---- Command layer ----

uint8_t *hciCmdAlloc(uint16_t opcode, uint16_t len)
{
    // The transport frames the length in 8 bits.
    if (len > HCI_CMD_MAX_PARAM_LEN)
    {
        return nullptr;
    }
    uint8_t *pBuf =
        static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(len + HCI_CMD_HDR_LEN)));
    if (pBuf != nullptr)
    {
        put16(pBuf, opcode);
        pBuf[2] = static_cast<uint8_t>(len);
    }
    return pBuf;
}

void hciCmdSend(uint8_t *pData)
{
    if (pData != nullptr)
    {
        WsfMsgEnq(&hciCmdCb.cmdQueue, 0, pData);
    }
    if (hciCmdCb.numCmdPkts == 0)
    {
        return;
    }
    uint8_t *pCmd = static_cast<uint8_t *>(WsfMsgDeq(&hciCmdCb.cmdQueue, nullptr));
    if (pCmd == nullptr)
    {
        return;
    }
    hciCmdCb.numCmdPkts--;
    hciCmdCb.cmdOpcode = hci_bytes::get16(pCmd);
    // Kept for a refusal in the Command Status, which names only the opcode.
    hciCmdCb.cmdHandle = pCmd[2] >= 2 ? hci_bytes::get16(pCmd + HCI_CMD_HDR_LEN) : 0;
    WsfTimerStartSec(&hciCmdCb.cmdTimer, HCI_CMD_TIMEOUT_SEC);
    hciTrSendCmd(pCmd);
}

void hciCmdRecvCmpl(uint8_t numCmdPkts)
{
    // The controller's count is not used: one command at a time, always (a
    // count of 0 is a controller's no-operation event and still reopens).
    (void)numCmdPkts;
    WsfTimerStop(&hciCmdCb.cmdTimer);
    hciCmdCb.numCmdPkts = 1;
    hciCmdSend(nullptr);
}

void hciCmdInit(void)
{
    WSF_QUEUE_INIT(&hciCmdCb.cmdQueue);
    hciCmdCb.numCmdPkts = 1;
    hciCmdCb.cmdOpcode = 0;
    hciCmdCb.cmdHandle = 0;
    hciCmdCb.cmdTimer = wsfTimer_t{};
    hciCmdCb.cmdTimer.handlerId = hciCb.handlerId;
    hciCmdCb.cmdTimer.msg.event = HCI_MSG_CMD_TIMEOUT;
}

void hciCmdTimeout(wsfMsgHdr_t *pMsg)
{
    (void)pMsg;
    // The controller is gone: reboot it and start the host stack over.
    HciRadioReboot();
}

void HciResetCmd(void)
{
    if (hciCb.secCback != nullptr)
    {
        hciEvt_t evt{};
        evt.hdr.event = HCI_HW_ERROR_CBACK_EVT;
        hciCb.secCback(&evt);
    }

    void *pBuf;
    while ((pBuf = WsfMsgDeq(&hciCmdCb.cmdQueue, nullptr)) != nullptr)
    {
        WsfMsgFree(pBuf);
    }
    hciCmdCb.numCmdPkts = 1;
    sendNoParams(HCI_OPCODE_RESET);
}

// ---- Builders without parameters ----

void HciReadLocalVerInfoCmd(void)
{
    sendNoParams(HCI_OPCODE_READ_LOCAL_VER_INFO);
}

void HciReadBdAddrCmd(void)
{
    sendNoParams(HCI_OPCODE_READ_BD_ADDR);
}

void HciLeReadBufSizeCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_READ_BUF_SIZE);
}

void HciLeReadLocalSupFeatCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_READ_LOCAL_SUP_FEAT);
}

void HciLeCreateConnCancelCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_CREATE_CONN_CANCEL);
}

void HciLeReadWhiteListSizeCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_READ_WHITE_LIST_SIZE);
}

void HciLeClearWhiteListCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_CLEAR_WHITE_LIST);
}

void HciLeRandCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_RAND);
}

void HciLeReadSupStatesCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_READ_SUP_STATES);
}

void HciLeTestEndCmd(void)
{
    sendNoParams(HCI_OPCODE_LE_TEST_END);
}

void HciLeReadLocalP256PubKey(void)
{
    sendNoParams(HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY);
}

void HciLeClearResolvingList(void)
{
    sendNoParams(HCI_OPCODE_LE_CLEAR_RES_LIST);
}

void HciLeReadResolvingListSize(void)
{
    sendNoParams(HCI_OPCODE_LE_READ_RES_LIST_SIZE);
}

void HciLeReadMaxDataLen(void)
{
    sendNoParams(HCI_OPCODE_LE_READ_MAX_DATA_LEN);
}

// ---- Builders with parameters ----

void HciDisconnectCmd(uint16_t handle, uint8_t reason)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_DISCONNECT, 3))
    {
        put8(put16(params(pBuf), handle), reason);
        hciCmdSend(pBuf);
    }
}

void HciSetEventMaskCmd(const uint8_t *pEventMask)
{
    sendBytes(HCI_OPCODE_SET_EVENT_MASK, pEventMask, kMaskLen);
}

void HciSetEventMaskPage2Cmd(const uint8_t *pEventMask)
{
    sendBytes(HCI_OPCODE_SET_EVENT_MASK_PAGE2, pEventMask, kMaskLen);
}

void HciWriteAuthPayloadTimeout(uint16_t handle, uint16_t timeout)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_WRITE_AUTH_PAYLOAD_TO, 4))
    {
        put16(put16(params(pBuf), handle), timeout);
        hciCmdSend(pBuf);
    }
}

void HciReadRssiCmd(uint16_t handle)
{
    sendHandleOnly(HCI_OPCODE_READ_RSSI, handle);
}

void HciLeSetEventMaskCmd(const uint8_t *pLeEventMask)
{
    sendBytes(HCI_OPCODE_LE_SET_EVENT_MASK, pLeEventMask, kMaskLen);
}

void HciLeSetRandAddrCmd(const uint8_t *pAddr)
{
    sendBytes(HCI_OPCODE_LE_SET_RAND_ADDR, pAddr, BDA_ADDR_LEN);
}

void HciLeSetAdvParamCmd(uint16_t advIntervalMin, uint16_t advIntervalMax, uint8_t advType,
                         uint8_t ownAddrType, uint8_t peerAddrType, const uint8_t *pPeerAddr,
                         uint8_t advChanMap, uint8_t advFiltPolicy)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_ADV_PARAM, 15))
    {
        uint8_t *p = put16(params(pBuf), advIntervalMin);
        p = put16(p, advIntervalMax);
        p = put8(p, advType);
        p = put8(p, ownAddrType);
        p = put8(p, peerAddrType);
        p = pPeerAddr != nullptr ? putBytes(p, pPeerAddr, BDA_ADDR_LEN) : putZeros(p, BDA_ADDR_LEN);
        p = put8(p, advChanMap);
        put8(p, advFiltPolicy);
        hciCmdSend(pBuf);
    }
}

void HciLeSetAdvDataCmd(uint8_t len, const uint8_t *pData)
{
    sendAdvData(HCI_OPCODE_LE_SET_ADV_DATA, len, pData);
}

void HciLeSetScanRespDataCmd(uint8_t len, const uint8_t *pData)
{
    sendAdvData(HCI_OPCODE_LE_SET_SCAN_RESP_DATA, len, pData);
}

void HciLeSetAdvEnableCmd(uint8_t enable)
{
    sendBytes(HCI_OPCODE_LE_SET_ADV_ENABLE, &enable, 1);
}

void HciLeSetScanParamCmd(uint8_t scanType, uint16_t scanInterval, uint16_t scanWindow,
                          uint8_t ownAddrType, uint8_t scanFiltPolicy)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_SCAN_PARAM, 7))
    {
        uint8_t *p = put8(params(pBuf), scanType);
        p = put16(p, scanInterval);
        p = put16(p, scanWindow);
        p = put8(p, ownAddrType);
        put8(p, scanFiltPolicy);
        hciCmdSend(pBuf);
    }
}

void HciLeSetScanEnableCmd(uint8_t enable, uint8_t filterDup)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_SCAN_ENABLE, 2))
    {
        put8(put8(params(pBuf), enable), filterDup);
        hciCmdSend(pBuf);
    }
}

void HciLeCreateConnCmd(uint16_t scanInterval, uint16_t scanWindow, uint8_t filterPolicy,
                        uint8_t peerAddrType, const uint8_t *pPeerAddr, uint8_t ownAddrType,
                        const hciConnSpec_t *pConnSpec)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_CREATE_CONN, 25))
    {
        uint8_t *p = put16(params(pBuf), scanInterval);
        p = put16(p, scanWindow);
        p = put8(p, filterPolicy);
        p = put8(p, peerAddrType);
        p = putBytes(p, pPeerAddr, BDA_ADDR_LEN);
        p = put8(p, ownAddrType);
        putConnSpec(p, pConnSpec);
        hciCmdSend(pBuf);
    }
}

void HciLeAddDevWhiteListCmd(uint8_t addrType, const uint8_t *pAddr)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_ADD_DEV_WHITE_LIST, 7))
    {
        putBytes(put8(params(pBuf), addrType), pAddr, BDA_ADDR_LEN);
        hciCmdSend(pBuf);
    }
}

void HciLeConnUpdateCmd(uint16_t handle, const hciConnSpec_t *pConnSpec)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_CONN_UPDATE, 14))
    {
        putConnSpec(put16(params(pBuf), handle), pConnSpec);
        hciCmdSend(pBuf);
    }
}

void HciLeReadRemoteFeatCmd(uint16_t handle)
{
    sendHandleOnly(HCI_OPCODE_LE_READ_REMOTE_FEAT, handle);
}

void HciLeEncryptCmd(const uint8_t *pKey, const uint8_t *pData)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_ENCRYPT, 2 * kKeyLen))
    {
        putBytes(putBytes(params(pBuf), pKey, kKeyLen), pData, kKeyLen);
        hciCmdSend(pBuf);
    }
}

void HciLeStartEncryptionCmd(uint16_t handle, const uint8_t *pRand, uint16_t diversifier,
                             const uint8_t *pKey)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_START_ENCRYPTION, 28))
    {
        uint8_t *p = put16(params(pBuf), handle);
        p = putBytes(p, pRand, kRandLen);
        p = put16(p, diversifier);
        putBytes(p, pKey, kKeyLen);
        hciCmdSend(pBuf);
    }
}

void HciLeLtkReqReplCmd(uint16_t handle, const uint8_t *pKey)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_LTK_REQ_REPL, 18))
    {
        putBytes(put16(params(pBuf), handle), pKey, kKeyLen);
        hciCmdSend(pBuf);
    }
}

void HciLeLtkReqNegReplCmd(uint16_t handle)
{
    sendHandleOnly(HCI_OPCODE_LE_LTK_REQ_NEG_REPL, handle);
}

void HciLeReceiverTestCmd(uint8_t RX_Channel)
{
    sendBytes(HCI_OPCODE_LE_RECEIVER_TEST, &RX_Channel, 1);
}

void HciLeTransmitterTestCmd(uint8_t TX_Channel, uint8_t len_of_test_data, uint8_t packet_payload)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_TRANSMITTER_TEST, 3))
    {
        put8(put8(put8(params(pBuf), TX_Channel), len_of_test_data), packet_payload);
        hciCmdSend(pBuf);
    }
}

void HciLeRemoteConnParamReqReply(uint16_t handle, uint16_t intervalMin, uint16_t intervalMax,
                                  uint16_t latency, uint16_t timeout, uint16_t minCeLen,
                                  uint16_t maxCeLen)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_REM_CONN_PARAM_REP, 14))
    {
        uint8_t *p = put16(params(pBuf), handle);
        p = put16(p, intervalMin);
        p = put16(p, intervalMax);
        p = put16(p, latency);
        p = put16(p, timeout);
        p = put16(p, minCeLen);
        put16(p, maxCeLen);
        hciCmdSend(pBuf);
    }
}

void HciLeRemoteConnParamReqNegReply(uint16_t handle, uint8_t reason)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_REM_CONN_PARAM_NEG_REP, 3))
    {
        put8(put16(params(pBuf), handle), reason);
        hciCmdSend(pBuf);
    }
}

void HciLeSetDataLen(uint16_t handle, uint16_t txOctets, uint16_t txTime)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_DATA_LEN, 6))
    {
        put16(put16(put16(params(pBuf), handle), txOctets), txTime);
        hciCmdSend(pBuf);
    }
}

void HciLeWriteDefDataLen(uint16_t suggestedMaxTxOctets, uint16_t suggestedMaxTxTime)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_WRITE_DEF_DATA_LEN, 4))
    {
        put16(put16(params(pBuf), suggestedMaxTxOctets), suggestedMaxTxTime);
        hciCmdSend(pBuf);
    }
}

void HciLeGenerateDHKey(const uint8_t *pPubKeyX, const uint8_t *pPubKeyY)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_GENERATE_DHKEY, 2 * kP256CoordLen))
    {
        putBytes(putBytes(params(pBuf), pPubKeyX, kP256CoordLen), pPubKeyY, kP256CoordLen);
        hciCmdSend(pBuf);
    }
}

void HciLeAddDeviceToResolvingListCmd(uint8_t peerAddrType, const uint8_t *pPeerIdentityAddr,
                                      const uint8_t *pPeerIrk, const uint8_t *pLocalIrk)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_ADD_DEV_RES_LIST, 39))
    {
        uint8_t *p = put8(params(pBuf), peerAddrType);
        p = putBytes(p, pPeerIdentityAddr, BDA_ADDR_LEN);
        p = putBytes(p, pPeerIrk, kKeyLen);
        putBytes(p, pLocalIrk, kKeyLen);
        hciCmdSend(pBuf);
    }
}

void HciLeRemoveDeviceFromResolvingList(uint8_t peerAddrType, const uint8_t *pPeerIdentityAddr)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_REMOVE_DEV_RES_LIST, 7))
    {
        putBytes(put8(params(pBuf), peerAddrType), pPeerIdentityAddr, BDA_ADDR_LEN);
        hciCmdSend(pBuf);
    }
}

void HciLeSetAddrResolutionEnable(uint8_t enable)
{
    sendBytes(HCI_OPCODE_LE_SET_ADDR_RES_ENABLE, &enable, 1);
}

void HciLeSetPrivacyModeCmd(uint8_t addrType, const uint8_t *pAddr, uint8_t mode)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_PRIVACY_MODE, 8))
    {
        put8(putBytes(put8(params(pBuf), addrType), pAddr, BDA_ADDR_LEN), mode);
        hciCmdSend(pBuf);
    }
}

void HciVendorSpecificCmd(uint16_t opcode, uint8_t len, const uint8_t *pData)
{
    sendBytes(opcode, pData, len);
}
