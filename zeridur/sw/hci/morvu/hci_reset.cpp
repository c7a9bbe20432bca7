// Reset sequence: from HCI Reset to a configured controller, one command per
// Command Complete, gathering the controller facts the core keeps. It ends
// with four LE Rand commands, whose numbers the security service collects,
// and the reset-complete record to the device manager.
//
// Statuses are not examined (a failed read leaves what the controller
// returned), but return parameters shorter than a step reads leave the
// core's field as it was and the sequence goes on.

#include "byte_stream.h"
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_ctrl.h"
#include "hci_drv.h"
#include "hci_main.h"

// Disconnection Complete, Encryption Change, Read Remote Version Information
// Complete, Hardware Error, Data Buffer Overflow, Encryption Key Refresh
// Complete, LE Meta.
const uint8_t hciEventMask[8] = {0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20};
// LE subevents 0x01 to 0x14.
const uint8_t hciLeEventMask[8] = {0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00};
// Authenticated Payload Timeout Expired.
const uint8_t hciEventMaskPage2[8] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace
{

// The LE features the host uses unless the image configures fewer.
constexpr uint16_t kLeSupFeatCfgAtReset = 0x37FF;

// LE Rand commands answered since HCI Reset completed.
uint8_t randCnt;

// HCI Reset is out and not answered yet. A sequence restarted while a
// command of the one before was still out must not take that command's
// answer as a step of its own (it would end early and report a second
// completion), so nothing but the Reset's answer moves it until then.
bool awaitingReset;

} // namespace

uint16_t hciLeSupFeatCfg = kLeSupFeatCfgAtReset;

void HciResetSeqResetState(void)
{
    hciLeSupFeatCfg = kLeSupFeatCfgAtReset;
    randCnt = 0;
    awaitingReset = false;
}

namespace
{

// LE Rand commands of a sequence beyond the first.
constexpr uint8_t kExtraRands = 3;

bool featureUsed(uint16_t bit)
{
    return (hciCoreCb.leSupFeat & bit) != 0 && (hciLeSupFeatCfg & bit) != 0;
}

void dataLengthStep()
{
    if (featureUsed(HCI_LE_SUP_FEAT_DATA_LEN_EXT))
    {
        HciLeReadMaxDataLen();
    }
    else
    {
        HciLeRandCmd();
    }
}

void privacyStep()
{
    if (featureUsed(HCI_LE_SUP_FEAT_PRIVACY))
    {
        HciLeReadResolvingListSize();
    }
    else
    {
        hciCoreCb.resListSize = 0;
        dataLengthStep();
    }
}

void afterDefaultDataLength()
{
    hciCoreCb.maxAdvDataLen = 0;
    hciCoreCb.numSupAdvSets = 0;
    hciCoreCb.perAdvListSize = 0;
    HciLeRandCmd();
}

} // namespace

void hciCoreResetStart(void)
{
    awaitingReset = true;
    HciResetCmd();
}

void hciCoreResetSequence(uint8_t *pMsg)
{
    // Command Complete: packet count, opcode, status, return parameters.
    if (pMsg[0] != HCI_CMD_CMPL_EVT || pMsg[1] < 3)
    {
        return;
    }
    ByteReader ret(pMsg + HCI_EVT_HDR_LEN, pMsg[1]);
    ret.skip(1); // packet count
    const uint16_t opcode = ret.u16();
    ret.skip(1); // status; the return parameters follow
    uint8_t *pRet = pMsg + HCI_EVT_HDR_LEN + 4;

    if (awaitingReset && opcode != HCI_OPCODE_RESET)
    {
        return;
    }

    switch (opcode)
    {
        case HCI_OPCODE_RESET:
            awaitingReset = false;
            randCnt = 0;
#if defined(HCI_CONTROLLER_EM9304)
            HciVsEM_SetBDAddress();
#endif
            HciSetEventMaskCmd(hciEventMask);
            break;

        case HCI_OPCODE_SET_EVENT_MASK:
            HciLeSetEventMaskCmd(hciLeEventMask);
            break;

        case HCI_OPCODE_LE_SET_EVENT_MASK:
            HciSetEventMaskPage2Cmd(hciEventMaskPage2);
            break;

        case HCI_OPCODE_SET_EVENT_MASK_PAGE2:
            HciReadBdAddrCmd();
            break;

        case HCI_OPCODE_READ_BD_ADDR:
            if (ret.left() >= BDA_ADDR_LEN)
            {
                ret.copy(hciCoreCb.bdAddr, BDA_ADDR_LEN);
            }
            HciLeReadBufSizeCmd();
            break;

        case HCI_OPCODE_LE_READ_BUF_SIZE:
            if (ret.left() >= 3)
            {
                hciCoreCb.bufSize = ret.u16();
                const uint8_t count = ret.u8();
                hciCoreCb.numBufs = count > hci_ctrl::kAclBufsReserved
                                        ? static_cast<uint8_t>(count - hci_ctrl::kAclBufsReserved)
                                        : 0;
                hciCoreCb.availBufs = hciCoreCb.numBufs;
            }
            HciLeReadSupStatesCmd();
            break;

        case HCI_OPCODE_LE_READ_SUP_STATES:
            if (ret.left() >= sizeof(hciCoreCb.leStates))
            {
                ret.copy(hciCoreCb.leStates, sizeof(hciCoreCb.leStates));
            }
            HciLeReadWhiteListSizeCmd();
            break;

        case HCI_OPCODE_LE_READ_WHITE_LIST_SIZE:
            if (ret.left() >= 1)
            {
                hciCoreCb.whiteListSize = ret.u8();
            }
            HciLeReadLocalSupFeatCmd();
            break;

        case HCI_OPCODE_LE_READ_LOCAL_SUP_FEAT:
            if (ret.left() >= 2)
            {
                hciCoreCb.leSupFeat = ret.u16();
            }
            privacyStep();
            break;

        case HCI_OPCODE_LE_READ_RES_LIST_SIZE:
            if (ret.left() >= 1)
            {
                hciCoreCb.resListSize = ret.u8();
            }
            dataLengthStep();
            break;

        case HCI_OPCODE_LE_READ_MAX_DATA_LEN:
            if (ret.left() >= 4)
            {
                const uint16_t maxTxOctets = ret.u16();
                const uint16_t maxTxTime = ret.u16();
                HciLeWriteDefDataLen(maxTxOctets, maxTxTime);
            }
            else
            {
                // Nothing to write back: carry on as after the write.
                afterDefaultDataLength();
            }
            break;

        case HCI_OPCODE_LE_WRITE_DEF_DATA_LEN:
            if (hciCoreCb.extResetSeq != nullptr)
            {
                hciCoreCb.extResetSeq(pRet, opcode);
            }
            else
            {
                afterDefaultDataLength();
            }
            break;

        case HCI_OPCODE_LE_READ_MAX_ADV_DATA_LEN:
        case HCI_OPCODE_LE_READ_NUM_SUP_ADV_SETS:
        case HCI_OPCODE_LE_READ_PER_ADV_LIST_SIZE:
            if (hciCoreCb.extResetSeq != nullptr)
            {
                hciCoreCb.extResetSeq(pRet, opcode);
            }
            break;

        case HCI_OPCODE_LE_RAND:
            if (randCnt < kExtraRands)
            {
                randCnt++;
                HciLeRandCmd();
            }
            else
            {
                hciCb.resetting = FALSE;
                if (hciCb.evtCback != nullptr)
                {
                    hciEvt_t evt{};
                    evt.hdr.event = HCI_RESET_SEQ_CMPL_CBACK_EVT;
                    hciCb.evtCback(&evt);
                }
            }
            break;

        default:
            break;
    }
}

void HciVsInit(uint8_t param)
{
    (void)param;
}
