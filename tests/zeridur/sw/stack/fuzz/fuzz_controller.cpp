/*
 * Plays the controller for the stack's fuzz targets. driverWrite checks each write and queues
 * commands through commandWritten. answerCommands then takes them in order and feeds back the
 * matching events through controllerEvent, which runs the parser and then dispatch until the
 * scheduler sleeps. Commands written while an answer is handled join the same queue and are
 * answered in the same loop. The queue lives across calls until reset clears it for a new input.
 */
#include "fuzz_controller.h"

#include <deque>

#include "fuzz_stand_ins.h"
#include "hci_api.h"
#include "hci_evt.h"
#include "l2c_api.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "test_bytes.hpp"

namespace fuzzctl
{

namespace
{
// Write order is kept; answerCommands always takes the front.
std::deque<std::vector<uint8_t>> written; // commands not answered yet
} // namespace

void dispatch()
{
    for (unsigned round = 0; wsfOsReadyToSleep() == FALSE; round++)
    {
        // A scheduler that never becomes ready to sleep fails the check after 10000 rounds instead
        // of hanging.
        hciFuzzCheck(round < 10000);
        wsfOsDispatcher();
    }
}

void controllerEvent(std::vector<uint8_t> evt)
{
    hciEvtProcessMsg(evt.data());
    dispatch();
}

std::vector<uint8_t> cmdCmpl(uint16_t opcode, const std::vector<uint8_t> &ret)
{
    // Event code 0x0E; its length counts one packet-count byte and two opcode bytes before the
    // return parameters, so ret {0x00} gives length 4.
    std::vector<uint8_t> e = {0x0E, static_cast<uint8_t>(3 + ret.size()), 1,
                              static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
    e.insert(e.end(), ret.begin(), ret.end());
    return e;
}

std::vector<uint8_t> leMeta(const std::vector<uint8_t> &params)
{
    std::vector<uint8_t> e = {0x3E, static_cast<uint8_t>(params.size())};
    e.insert(e.end(), params.begin(), params.end());
    return e;
}

std::vector<uint8_t> connCmpl(uint16_t handle, uint8_t role)
{
    // Subevent 0x01 with status 0, then the handle's low and high bytes and the role; the
    // remaining bytes are fixed.
    return leMeta({0x01, 0x00, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                   role, 0x00, 1, 2, 3, 4, 5, 6, 40, 0, 0, 0, 0x90, 0x01, 0x01});
}

void commandWritten(const uint8_t *pCmd, uint16_t len)
{
    written.emplace_back(pCmd, pCmd + len);
}

void reset()
{
    written.clear();
}

void answerCommands()
{
    for (unsigned guard = 0; !written.empty(); guard++)
    {
        // The bound catches answers that lead to new commands without end.
        hciFuzzCheck(guard < 4000);
        // A copy, not a reference: pop_front would leave a reference dangling, and controllerEvent
        // below may append to the queue.
        const std::vector<uint8_t> cmd = written.front();
        written.pop_front();
        const uint16_t op = testsupport::get16(cmd, 0);
        // Command Status with status 0 and one packet allowed, for commands whose result comes
        // later in an LE Meta event.
        const std::vector<uint8_t> status = {0x0F, 4, 0x00, 1, static_cast<uint8_t>(op),
                                             static_cast<uint8_t>(op >> 8)};
        switch (op)
        {
            case HCI_OPCODE_LE_ENCRYPT:
            {
                // A stand-in block function: key XOR block, turned.
                std::vector<uint8_t> ret = {0x00};
                for (unsigned i = 0; i < 16; i++)
                {
                    // Parameters start at byte 3, after the opcode and the length byte: bytes
                    // 3..18 are the key and 19..34 the block, and result byte i is key[i] XOR
                    // block[15-i].
                    ret.push_back(static_cast<uint8_t>(cmd[3 + i] ^ cmd[3 + 16 + 15 - i]));
                }
                controllerEvent(cmdCmpl(op, ret));
                break;
            }
            case HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY:
            {
                controllerEvent(status);
                std::vector<uint8_t> p = {0x08, 0x00};
                for (unsigned i = 0; i < 64; i++)
                {
                    p.push_back(static_cast<uint8_t>(0xA0 + i));
                }
                controllerEvent(leMeta(p));
                break;
            }
            case HCI_OPCODE_LE_GENERATE_DHKEY:
            {
                controllerEvent(status);
                std::vector<uint8_t> p = {0x09, 0x00};
                p.insert(p.end(), 32, 0x5D);
                controllerEvent(leMeta(p));
                break;
            }
            case HCI_OPCODE_LE_START_ENCRYPTION:
            case HCI_OPCODE_DISCONNECT:
                controllerEvent(status);
                break;
            case HCI_OPCODE_LE_LTK_REQ_REPL:
            case HCI_OPCODE_LE_LTK_REQ_NEG_REPL:
                // Parameter bytes 3 and 4 are the connection handle, echoed in the return.
                controllerEvent(cmdCmpl(op, {0x00, cmd[3], cmd[4]}));
                break;
            default:
                controllerEvent(cmdCmpl(op, {0x00}));
                break;
        }
    }
}

void installEccKey()
{
    DmSecGenerateEccKeyReq();
    // Completes the public-key read that the request wrote, before the key is set.
    answerCommands();
    secEccKey_t key{};
    for (unsigned i = 0; i < 32; i++)
    {
        // The reverse of the order answerCommands reported: x[0] = 0xBF, matching reported byte
        // 31.
        key.pubKey_x[i] = static_cast<uint8_t>(0xA0 + 31 - i);
        key.pubKey_y[i] = static_cast<uint8_t>(0xA0 + 63 - i);
    }
    DmSecSetEccKey(&key);
}

void securityAppEvent(dmEvt_t *pEvt, bool appAnswers)
{
    hciFuzzCheck(DmSizeOfEvt(pEvt) <= sizeof(dmEvt_t));
    const dmConnId_t id = static_cast<dmConnId_t>(pEvt->hdr.param);
    switch (pEvt->hdr.event)
    {
        case DM_SEC_KEY_IND:
            // A key reported on a link with no security level fails the check.
            hciFuzzCheck(DmConnSecLevel(id) != DM_SEC_LEVEL_NONE);
            break;
        case DM_SEC_PAIR_IND:
            if (appAnswers)
            {
                DmSecPairRsp(id, pEvt->pairInd.oob, pEvt->pairInd.auth, pEvt->pairInd.iKeyDist,
                             pEvt->pairInd.rKeyDist);
            }
            break;
        case DM_SEC_COMPARE_IND:
            (void)DmSecGetCompareValue(pEvt->cnfInd.confirm);
            break;
        default:
            break;
    }
}

const uint8_t *driverWrite(uint8_t type, uint16_t len, const uint8_t *pData)
{
    if (type == HCI_CMD_TYPE)
    {
        // Byte 2 is the parameter length, so a command must be exactly its header plus that many
        // bytes.
        hciFuzzCheck(len >= HCI_CMD_HDR_LEN && len == HCI_CMD_HDR_LEN + pData[2]);
        commandWritten(pData, len);
        return nullptr;
    }
    hciFuzzCheck(type == HCI_ACL_TYPE && len >= HCI_ACL_HDR_LEN);
    const uint16_t aclLen = testsupport::get16(pData + 2);
    hciFuzzCheck(len == HCI_ACL_HDR_LEN + aclLen);
    // Only a first fragment starts with the L2CAP header.
    return (pData[1] & 0x30) == 0 && aclLen >= L2C_HDR_LEN ? pData + HCI_ACL_HDR_LEN : nullptr;
}

bool smpPduWhole(uint8_t code, uint16_t l2cLen)
{
    static constexpr uint8_t kPduLen[15] = {0, 7, 7, 17, 17, 2, 17, 11, 17, 8, 17, 2, 65, 17, 2};
    // Code 0 and codes from 15 up are rejected; code 1, for example, passes only with l2cLen 7.
    return code >= 1 && code < sizeof(kPduLen) && l2cLen == kPduLen[code];
}

} // namespace fuzzctl
