// HCI commands: the builders and the one-command window with its guard.
//
// The window: a command is written only while the controller may take one
// (numCmdPkts 1); writing closes it and starts the 10-second guard; the next
// Command Complete or Command Status reopens it, whatever count it carries,
// and writes the next queued command. Commands leave in the order they were
// built.

#include "hci_cmd.h"

#include "byte_stream.h"
#include "hci_api.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "wsf_msg.h"

// Shared by every function below: the queue of built commands, the window count (0 or 1), the
// opcode and handle of the command last written, and the guard timer.
hciCmdCb_t hciCmdCb;

void HciCmdResetState(void)
{
    // Value-initialising leaves numCmdPkts at 0, so nothing is written until hciCmdInit or a
    // Command Complete or Command Status opens the window.
    hciCmdCb = hciCmdCb_t{};
}

namespace
{

// Parameter lengths in bytes: keys and IRKs, the encryption random number, event masks, and each
// P-256 coordinate.
constexpr uint16_t kKeyLen = 16;
constexpr uint16_t kRandLen = 8;
constexpr uint16_t kMaskLen = 8;
constexpr uint16_t kP256CoordLen = 32;

// The parameters of a command from hciCmdAlloc, as many as it was made
// for; the builder fills them and hciCmdSend queues it.
ByteWriter params(uint8_t *pBuf)
{
    // The writer is bounded by the length byte that hciCmdAlloc wrote last in the header. A
    // builder can fill exactly the count it asked for; for example, 2 for a handle-only command.
    return ByteWriter(pBuf + HCI_CMD_HDR_LEN, pBuf[HCI_CMD_HDR_LEN - 1]);
}

void sendNoParams(uint16_t opcode)
{
    // A failed allocation passes null. hciCmdSend then queues nothing and only tries to write a
    // command already waiting, so this command is dropped.
    hciCmdSend(hciCmdAlloc(opcode, 0));
}

void sendHandleOnly(uint16_t opcode, uint16_t handle)
{
    if (uint8_t *pBuf = hciCmdAlloc(opcode, 2))
    {
        params(pBuf).u16(handle);
        hciCmdSend(pBuf);
    }
}

void sendBytes(uint16_t opcode, const uint8_t *pData, uint16_t len)
{
    if (uint8_t *pBuf = hciCmdAlloc(opcode, len))
    {
        params(pBuf).bytes(pData, len);
        hciCmdSend(pBuf);
    }
}

// Twelve bytes in the order the connection parameters take in the packet; both connection create
// and connection update end with them.
void putConnSpec(ByteWriter &w, const hciConnSpec_t *pConnSpec)
{
    w.u16(pConnSpec->connIntervalMin);
    w.u16(pConnSpec->connIntervalMax);
    w.u16(pConnSpec->connLatency);
    w.u16(pConnSpec->supTimeout);
    w.u16(pConnSpec->minCeLen);
    w.u16(pConnSpec->maxCeLen);
}

// The parameter is always 32 bytes: the length, the data, then zero padding. For example, 7 bytes
// of data give 1 + 7 + 24 zeros.
void sendAdvData(uint16_t opcode, uint8_t len, const uint8_t *pData)
{
    // The parameter is always the full 31 bytes; more does not fit.
    if (len > HCI_ADV_DATA_LEN)
    {
        // Too-long data is dropped without queuing anything or reporting back.
        return;
    }
    if (uint8_t *pBuf = hciCmdAlloc(opcode, HCI_ADV_DATA_LEN + 1))
    {
        ByteWriter w = params(pBuf);
        w.u8(len);
        w.bytes(pData, len);
        w.zeros(HCI_ADV_DATA_LEN - len);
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
        // Callers test for null and skip the command.
        return nullptr;
    }
    // One buffer holds the header followed by the parameters; hciCmdSend queues this same buffer.
    uint8_t *pBuf =
        static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(len + HCI_CMD_HDR_LEN)));
    if (pBuf != nullptr)
    {
        // Opcode first, then the parameter length.
        ByteWriter w(pBuf, HCI_CMD_HDR_LEN);
        w.u16(opcode);
        w.u8(static_cast<uint8_t>(len));
    }
    return pBuf;
}

void hciCmdSend(uint8_t *pData)
{
    if (pData != nullptr)
    {
        // Enqueued at the tail, so commands leave in the order they were built, even when the
        // window is open.
        WsfMsgEnq(&hciCmdCb.cmdQueue, 0, pData);
    }
    // The window is closed while a command is outstanding. The new one waits in the queue until
    // hciCmdRecvCmpl calls back here with null.
    if (hciCmdCb.numCmdPkts == 0)
    {
        return;
    }
    uint8_t *pCmd = static_cast<uint8_t *>(WsfMsgDeq(&hciCmdCb.cmdQueue, nullptr));
    if (pCmd == nullptr)
    {
        return;
    }
    // Closing the window before the write keeps a second command from going out before the
    // controller answers the first.
    hciCmdCb.numCmdPkts--;
    ByteReader r(pCmd, HCI_CMD_HDR_LEN);
    hciCmdCb.cmdOpcode = r.u16();
    // Kept for a refusal in the Command Status, which names only the opcode.
    hciCmdCb.cmdHandle = ByteReader(pCmd + HCI_CMD_HDR_LEN, r.u8()).u16();
    // Stopped by the next Command Complete or Command Status. On expiry it posts
    // HCI_MSG_CMD_TIMEOUT to the HCI handler, which leads to hciCmdTimeout.
    WsfTimerStartSec(&hciCmdCb.cmdTimer, HCI_CMD_TIMEOUT_SEC);
    hciTrSendCmd(pCmd);
}

void hciCmdRecvCmpl(uint8_t numCmdPkts)
{
    // The controller's count is not used: one command at a time, always (a
    // count of 0 is a controller's no-operation event and still reopens).
    (void)numCmdPkts;
    // The guard is stopped before the next write restarts it, so every written command gets the
    // full timeout from its own send.
    WsfTimerStop(&hciCmdCb.cmdTimer);
    hciCmdCb.numCmdPkts = 1;
    // Null queues nothing: it writes the oldest waiting command, if there is one.
    hciCmdSend(nullptr);
}

// Run before any command is built. The queue must exist before the first enqueue, and the window
// starts open.
void hciCmdInit(void)
{
    WSF_QUEUE_INIT(&hciCmdCb.cmdQueue);
    hciCmdCb.numCmdPkts = 1;
    hciCmdCb.cmdOpcode = 0;
    hciCmdCb.cmdHandle = 0;
    hciCmdCb.cmdTimer = wsfTimer_t{};
    // Copies the id hciCb holds at this moment, so the HCI handler's id must already be stored
    // there or the timeout goes nowhere.
    hciCmdCb.cmdTimer.handlerId = hciCb.handlerId;
    hciCmdCb.cmdTimer.msg.event = HCI_MSG_CMD_TIMEOUT;
}

// Runs when a written command gets neither a Command Complete nor a Command Status within
// HCI_CMD_TIMEOUT_SEC.
void hciCmdTimeout(wsfMsgHdr_t *pMsg)
{
    (void)pMsg;
    // The controller is gone: reboot it and start the host stack over.
    HciRadioReboot();
}

// Runs in this order. First, security is told of a hardware error. Second, every waiting command
// is freed without being sent. Third, the window is forced open, so Reset goes out at once even if
// an earlier command was never answered.
void HciResetCmd(void)
{
    if (hciCb.secCback != nullptr)
    {
        hciEvt_t evt{};
        evt.hdr.event = HCI_HW_ERROR_CBACK_EVT;
        hciCb.secCback(&evt);
    }

    void *pBuf;
    // WsfMsgDeq returns null on an empty queue, which ends the loop.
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
        ByteWriter w = params(pBuf);
        w.u16(handle);
        w.u8(reason);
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
        ByteWriter w = params(pBuf);
        w.u16(handle);
        w.u16(timeout);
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
    // The byte count is 2+2+1+1+1+6+1+1 = 15.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_ADV_PARAM, 15))
    {
        ByteWriter w = params(pBuf);
        w.u16(advIntervalMin);
        w.u16(advIntervalMax);
        w.u8(advType);
        w.u8(ownAddrType);
        w.u8(peerAddrType);
        // Without a peer address, as for undirected advertising, six zero bytes hold its place.
        if (pPeerAddr != nullptr)
        {
            w.bytes(pPeerAddr, BDA_ADDR_LEN);
        }
        else
        {
            w.zeros(BDA_ADDR_LEN);
        }
        w.u8(advChanMap);
        w.u8(advFiltPolicy);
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
    // The one-byte parameter is copied into the command buffer before returning, so pointing at
    // the local argument is enough.
    sendBytes(HCI_OPCODE_LE_SET_ADV_ENABLE, &enable, 1);
}

void HciLeSetScanParamCmd(uint8_t scanType, uint16_t scanInterval, uint16_t scanWindow,
                          uint8_t ownAddrType, uint8_t scanFiltPolicy)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_SCAN_PARAM, 7))
    {
        ByteWriter w = params(pBuf);
        w.u8(scanType);
        w.u16(scanInterval);
        w.u16(scanWindow);
        w.u8(ownAddrType);
        w.u8(scanFiltPolicy);
        hciCmdSend(pBuf);
    }
}

void HciLeSetScanEnableCmd(uint8_t enable, uint8_t filterDup)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_SCAN_ENABLE, 2))
    {
        ByteWriter w = params(pBuf);
        w.u8(enable);
        w.u8(filterDup);
        hciCmdSend(pBuf);
    }
}

void HciLeCreateConnCmd(uint16_t scanInterval, uint16_t scanWindow, uint8_t filterPolicy,
                        uint8_t peerAddrType, const uint8_t *pPeerAddr, uint8_t ownAddrType,
                        const hciConnSpec_t *pConnSpec)
{
    // The byte count is 2+2+1+1+6+1 + 12 of connection parameters = 25.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_CREATE_CONN, 25))
    {
        ByteWriter w = params(pBuf);
        w.u16(scanInterval);
        w.u16(scanWindow);
        w.u8(filterPolicy);
        w.u8(peerAddrType);
        w.bytes(pPeerAddr, BDA_ADDR_LEN);
        w.u8(ownAddrType);
        putConnSpec(w, pConnSpec);
        hciCmdSend(pBuf);
    }
}

void HciLeAddDevWhiteListCmd(uint8_t addrType, const uint8_t *pAddr)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_ADD_DEV_WHITE_LIST, 7))
    {
        ByteWriter w = params(pBuf);
        w.u8(addrType);
        w.bytes(pAddr, BDA_ADDR_LEN);
        hciCmdSend(pBuf);
    }
}

void HciLeConnUpdateCmd(uint16_t handle, const hciConnSpec_t *pConnSpec)
{
    // The byte count is the handle, 2, plus 12 of connection parameters = 14.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_CONN_UPDATE, 14))
    {
        ByteWriter w = params(pBuf);
        w.u16(handle);
        putConnSpec(w, pConnSpec);
        hciCmdSend(pBuf);
    }
}

void HciLeReadRemoteFeatCmd(uint16_t handle)
{
    sendHandleOnly(HCI_OPCODE_LE_READ_REMOTE_FEAT, handle);
}

void HciLeEncryptCmd(const uint8_t *pKey, const uint8_t *pData)
{
    // The byte count is the key and then the plaintext, 16 + 16 = 32.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_ENCRYPT, 2 * kKeyLen))
    {
        ByteWriter w = params(pBuf);
        w.bytes(pKey, kKeyLen);
        w.bytes(pData, kKeyLen);
        hciCmdSend(pBuf);
    }
}

void HciLeStartEncryptionCmd(uint16_t handle, const uint8_t *pRand, uint16_t diversifier,
                             const uint8_t *pKey)
{
    // The byte count is handle 2 + random 8 + diversifier 2 + key 16 = 28.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_START_ENCRYPTION, 28))
    {
        ByteWriter w = params(pBuf);
        w.u16(handle);
        w.bytes(pRand, kRandLen);
        w.u16(diversifier);
        w.bytes(pKey, kKeyLen);
        hciCmdSend(pBuf);
    }
}

void HciLeLtkReqReplCmd(uint16_t handle, const uint8_t *pKey)
{
    // The byte count is handle 2 + key 16 = 18.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_LTK_REQ_REPL, 18))
    {
        ByteWriter w = params(pBuf);
        w.u16(handle);
        w.bytes(pKey, kKeyLen);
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
    // The three test parameters are packed one byte each, in order.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_TRANSMITTER_TEST, 3))
    {
        ByteWriter w = params(pBuf);
        w.u8(TX_Channel);
        w.u8(len_of_test_data);
        w.u8(packet_payload);
        hciCmdSend(pBuf);
    }
}

void HciLeRemoteConnParamReqReply(uint16_t handle, uint16_t intervalMin, uint16_t intervalMax,
                                  uint16_t latency, uint16_t timeout, uint16_t minCeLen,
                                  uint16_t maxCeLen)
{
    // The byte count is the handle and six 16-bit values, 2 + 6 × 2 = 14.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_REM_CONN_PARAM_REP, 14))
    {
        ByteWriter w = params(pBuf);
        w.u16(handle);
        w.u16(intervalMin);
        w.u16(intervalMax);
        w.u16(latency);
        w.u16(timeout);
        w.u16(minCeLen);
        w.u16(maxCeLen);
        hciCmdSend(pBuf);
    }
}

void HciLeRemoteConnParamReqNegReply(uint16_t handle, uint8_t reason)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_REM_CONN_PARAM_NEG_REP, 3))
    {
        ByteWriter w = params(pBuf);
        w.u16(handle);
        w.u8(reason);
        hciCmdSend(pBuf);
    }
}

void HciLeSetDataLen(uint16_t handle, uint16_t txOctets, uint16_t txTime)
{
    // The byte count is handle 2 + octets 2 + time 2 = 6.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_DATA_LEN, 6))
    {
        ByteWriter w = params(pBuf);
        w.u16(handle);
        w.u16(txOctets);
        w.u16(txTime);
        hciCmdSend(pBuf);
    }
}

void HciLeWriteDefDataLen(uint16_t suggestedMaxTxOctets, uint16_t suggestedMaxTxTime)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_WRITE_DEF_DATA_LEN, 4))
    {
        ByteWriter w = params(pBuf);
        w.u16(suggestedMaxTxOctets);
        w.u16(suggestedMaxTxTime);
        hciCmdSend(pBuf);
    }
}

void HciLeGenerateDHKey(const uint8_t *pPubKeyX, const uint8_t *pPubKeyY)
{
    // The byte count is the X coordinate then the Y coordinate, 32 + 32 = 64.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_GENERATE_DHKEY, 2 * kP256CoordLen))
    {
        ByteWriter w = params(pBuf);
        w.bytes(pPubKeyX, kP256CoordLen);
        w.bytes(pPubKeyY, kP256CoordLen);
        hciCmdSend(pBuf);
    }
}

void HciLeAddDeviceToResolvingListCmd(uint8_t peerAddrType, const uint8_t *pPeerIdentityAddr,
                                      const uint8_t *pPeerIrk, const uint8_t *pLocalIrk)
{
    // The byte count is type 1 + address 6 + peer IRK 16 + local IRK 16 = 39.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_ADD_DEV_RES_LIST, 39))
    {
        ByteWriter w = params(pBuf);
        w.u8(peerAddrType);
        w.bytes(pPeerIdentityAddr, BDA_ADDR_LEN);
        w.bytes(pPeerIrk, kKeyLen);
        w.bytes(pLocalIrk, kKeyLen);
        hciCmdSend(pBuf);
    }
}

void HciLeRemoveDeviceFromResolvingList(uint8_t peerAddrType, const uint8_t *pPeerIdentityAddr)
{
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_REMOVE_DEV_RES_LIST, 7))
    {
        ByteWriter w = params(pBuf);
        w.u8(peerAddrType);
        w.bytes(pPeerIdentityAddr, BDA_ADDR_LEN);
        hciCmdSend(pBuf);
    }
}

void HciLeSetAddrResolutionEnable(uint8_t enable)
{
    sendBytes(HCI_OPCODE_LE_SET_ADDR_RES_ENABLE, &enable, 1);
}

void HciLeSetPrivacyModeCmd(uint8_t addrType, const uint8_t *pAddr, uint8_t mode)
{
    // The byte count is type 1 + address 6 + mode 1 = 8.
    if (uint8_t *pBuf = hciCmdAlloc(HCI_OPCODE_LE_SET_PRIVACY_MODE, 8))
    {
        ByteWriter w = params(pBuf);
        w.u8(addrType);
        w.bytes(pAddr, BDA_ADDR_LEN);
        w.u8(mode);
        hciCmdSend(pBuf);
    }
}

void HciVendorSpecificCmd(uint16_t opcode, uint8_t len, const uint8_t *pData)
{
    // The opcode is taken as given. Parameters longer than HCI_CMD_MAX_PARAM_LEN are refused by
    // hciCmdAlloc, and then nothing is sent.
    sendBytes(opcode, pData, len);
}
