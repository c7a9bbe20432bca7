/*
 * Test support for the HCI layer: byte builders for controller packets, a fixture that resets
 * firmware state, sets up the buffer pools and registers callbacks that copy each upward event
 * into drv, and test doubles for the driver and reboot hooks. Commands written through hciDrvWrite
 * are recorded and, in auto mode, answered with scripted controller bytes that wait in pendingRx.
 * feed and dispatch then hand those bytes to the H4 receiver in chunks of drv.chunk and run the OS
 * dispatcher until nothing is left to do. setUp must run before any feeding, because it installs
 * the handler and the callbacks that fill drv.
 */
#include "hci_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>

#include "cmsis_cm4.h"
#include "firmware_state.hpp"
#include "hci_buffer_accounting.hpp"
#include "hci_cmd.h"
#include "sec_main.h"
#include "wsf_os_int.h"

namespace hcitest
{

// The one shared state of all doubles and callbacks; setUp replaces it with a fresh Driver for
// each test.
Driver drv;

namespace
{

// Backing store for both pool layouts; useLargePools hands WsfBufInit all 12288 bytes.
alignas(8) uint8_t poolMem[12288];
// The second field of each descriptor is the buffer count that totalBuffers sums: 8+4+6+8 = 26
// buffers here, 16+16+16+32 = 80 in the large layout.
wsfBufPoolDesc_t standardPools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};
wsfBufPoolDesc_t largePools[4] = {{16, 16}, {32, 16}, {64, 16}, {280, 32}};
// Tracks the layout last given to WsfBufInit, so totalBuffers counts the pools actually in use.
wsfBufPoolDesc_t *currentPools = standardPools;
constexpr uint16_t kStandardMemLen = 2944;
uint16_t currentMemLen = kStandardMemLen;

// Controller bytes not yet taken by the H4 receiver (answers of the auto
// mode wait here until the test dispatches).
Bytes pendingRx;

// Copies only hciEvtCbackLen[code] bytes of the event, or just the message header for codes past
// the table, so a short event struct is never read past its end.
void recordUp(Dest dest, hciEvt_t *pEvt)
{
    Record r{};
    r.dest = dest;
    const uint8_t code = pEvt->hdr.event;
    const size_t n = code < HCI_NUM_CBACK_EVT ? hciEvtCbackLen[code] : sizeof(wsfMsgHdr_t);
    std::memcpy(&r.evt, pEvt, n);
    if (code == HCI_LE_ADV_REPORT_CBACK_EVT && pEvt->leAdvReport.pData != nullptr)
    {
        // Report payloads are reached through a pointer, so their bytes are copied into r.data
        // rather than kept as a pointer into the event.
        r.data.assign(pEvt->leAdvReport.pData, pEvt->leAdvReport.pData + pEvt->leAdvReport.len);
    }
    else if (code == HCI_LE_EXT_ADV_REPORT_CBACK_EVT && pEvt->leExtAdvReport.pData != nullptr)
    {
        r.data.assign(pEvt->leExtAdvReport.pData,
                      pEvt->leExtAdvReport.pData + pEvt->leExtAdvReport.len);
    }
    else if (code == HCI_LE_PER_ADV_REPORT_CBACK_EVT && pEvt->lePerAdvReport.pData != nullptr)
    {
        r.data.assign(pEvt->lePerAdvReport.pData,
                      pEvt->lePerAdvReport.pData + pEvt->lePerAdvReport.len);
    }
    drv.records.push_back(r);
}

void evtCback(hciEvt_t *pEvt)
{
    recordUp(Dest::Evt, pEvt);
}

void secCback(hciEvt_t *pEvt)
{
    recordUp(Dest::Sec, pEvt);
}

void aclCback(uint8_t *pData)
{
    // The copy length is the 4-byte ACL header plus the little-endian length field at offset 2: a
    // length field of 27 copies 31 bytes.
    const size_t len = HCI_ACL_HDR_LEN + testsupport::get16(pData + 2);
    drv.aclRx.emplace_back(pData, pData + len);
    // The callback frees the packet after copying it; otherwise unaccountedBuffers would count it
    // as held.
    WsfMsgFree(pData);
}

void flowCback(uint16_t handle, bool_t flowDisabled)
{
    // Any nonzero flag counts as disabled.
    drv.flow.emplace_back(handle, flowDisabled != FALSE);
}

// Builds the canned controller answer for a command from drv.script. Opcodes in the status group
// get a Command Status of 0, and any opcode not listed gets a Command Complete carrying only
// status 0.
Bytes answerFor(uint16_t opcode, const Bytes &params)
{
    const ControllerScript &s = drv.script;
    switch (opcode)
    {
        case HCI_OPCODE_LE_ENCRYPT:
            // The 32 parameter bytes are the key followed by the plaintext; any other length is
            // answered with an invalid-parameter status.
            return params.size() == 32
                       ? cmdCmpl(opcode, cat({{0},
                                              leEncrypt(Bytes(params.begin(), params.begin() + 16),
                                                        Bytes(params.begin() + 16, params.end()))}))
                       : cmdCmpl(opcode, {HCI_ERR_INVALID_PARAM});
        case HCI_OPCODE_READ_BD_ADDR:
            return cmdCmpl(opcode, {0, s.bdAddr[0], s.bdAddr[1], s.bdAddr[2], s.bdAddr[3],
                                    s.bdAddr[4], s.bdAddr[5]});
        case HCI_OPCODE_LE_READ_BUF_SIZE:
            return cmdCmpl(opcode, cat({{0}, le16(s.aclBufSize), {s.aclBufCount}}));
        case HCI_OPCODE_LE_READ_SUP_STATES:
            return cmdCmpl(opcode, cat({{0}, Bytes(s.leStates, s.leStates + 8)}));
        case HCI_OPCODE_LE_READ_WHITE_LIST_SIZE:
            return cmdCmpl(opcode, {0, s.whiteListSize});
        case HCI_OPCODE_LE_READ_LOCAL_SUP_FEAT:
            // The feature word is followed by six zero bytes to fill the 8-byte feature mask.
            return cmdCmpl(opcode, cat({{0}, le16(s.leFeatures), {0, 0, 0, 0, 0, 0}}));
        case HCI_OPCODE_LE_READ_RES_LIST_SIZE:
            return cmdCmpl(opcode, {0, s.resListSize});
        case HCI_OPCODE_LE_READ_MAX_DATA_LEN:
            return cmdCmpl(opcode, cat({{0},
                                        le16(s.maxTxOctets),
                                        le16(s.maxTxTime),
                                        le16(s.maxRxOctets),
                                        le16(s.maxRxTime)}));
        case HCI_OPCODE_LE_RAND:
        {
            // Each LE Rand answer counts up from a fresh counter value: the first gives bytes 1
            // through 8 and the next gives 2 through 9, wrapping at 256.
            const uint8_t n = ++drv.randCounter;
            return cmdCmpl(opcode,
                           {0, n, uint8_t(n + 1), uint8_t(n + 2), uint8_t(n + 3), uint8_t(n + 4),
                            uint8_t(n + 5), uint8_t(n + 6), uint8_t(n + 7)});
        }
        case HCI_OPCODE_DISCONNECT:
        case HCI_OPCODE_LE_CREATE_CONN:
        case HCI_OPCODE_LE_START_ENCRYPTION:
        case HCI_OPCODE_LE_GENERATE_DHKEY:
        case HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY:
        case HCI_OPCODE_LE_CONN_UPDATE:
        case HCI_OPCODE_LE_READ_REMOTE_FEAT:
            return cmdStatus(0, opcode);
        default:
            return cmdCmpl(opcode, {0});
    }
}

} // namespace

// ---- Builders ----

Bytes leEncrypt(const Bytes &key, const Bytes &plaintext)
{
    // HCI carries both least significant byte first; AES takes them the
    // other way round.
    Bytes k(key.rbegin(), key.rend()), in(plaintext.rbegin(), plaintext.rend()), out(16);
    // One 16-byte block is encrypted in ECB mode, so no IV is passed.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, k.data(), nullptr);
    // With padding off, the single update writes exactly 16 bytes and no final block is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return Bytes(out.rbegin(), out.rend());
}

// Needs a command write of at least 3 bytes (opcode plus length); anything else gets an empty
// answer.
Bytes answerTo(const Written &command)
{
    return command.type == HCI_CMD_TYPE && command.bytes.size() >= 3
               ? answerFor(command.opcode(), Bytes(command.bytes.begin() + 3, command.bytes.end()))
               : Bytes{};
}

Bytes evt(uint8_t code, const Bytes &params)
{
    // Prefixes the H4 event indicator, the code and a one-byte length; the length byte keeps only
    // the low 8 bits of the parameter count.
    return cat({{HCI_EVT_TYPE, code, static_cast<uint8_t>(params.size())}, params});
}

Bytes cmdCmpl(uint16_t opcode, const Bytes &ret, uint8_t numPkts)
{
    // Parameters are the free command slot count, then the opcode least significant byte first,
    // then the return parameters.
    return evt(HCI_CMD_CMPL_EVT, cat({{numPkts}, le16(opcode), ret}));
}

Bytes cmdStatus(uint8_t status, uint16_t opcode, uint8_t numPkts)
{
    // In Command Status the status byte comes before the slot count.
    return evt(HCI_CMD_STATUS_EVT, cat({{status, numPkts}, le16(opcode)}));
}

Bytes leMeta(uint8_t subevent, const Bytes &params)
{
    return evt(HCI_LE_META_EVT, cat({{subevent}, params}));
}

Bytes acl(uint16_t handleField, const Bytes &data)
{
    // The handle field carries the flag bits in its top four bits, so callers pass them combined
    // with the handle.
    return cat({{HCI_ACL_TYPE}, le16(handleField), le16(static_cast<uint16_t>(data.size())), data});
}

Bytes numCmplPkts(std::initializer_list<std::pair<uint16_t, uint16_t>> entries)
{
    // A count byte followed by handle and count pairs: {{0x0040, 2}} gives 01 40 00 02 00.
    Bytes p{static_cast<uint8_t>(entries.size())};
    for (const auto &e : entries)
    {
        p = cat({p, le16(e.first), le16(e.second)});
    }
    return evt(HCI_NUM_CMPL_PKTS_EVT, p);
}

Bytes leConnCmpl(uint16_t handle, uint8_t status)
{
    // The fixed bytes follow the LE Connection Complete layout after status and handle: role, peer
    // address type, peer address, interval 0x0028, latency 0, supervision timeout 0x01F4, clock
    // accuracy.
    return leMeta(HCI_LE_CONN_CMPL_EVT, cat({{status},
                                             le16(handle),
                                             {0x01, 0x00},
                                             {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6},
                                             le16(0x0028),
                                             le16(0),
                                             le16(0x01F4),
                                             {0x01}}));
}

Bytes disconnectCmpl(uint16_t handle, uint8_t status, uint8_t reason)
{
    return evt(HCI_DISCONNECT_CMPL_EVT, cat({{status}, le16(handle), {reason}}));
}

// ---- Fixture ----

void useStandardPools()
{
    currentPools = standardPools;
    currentMemLen = kStandardMemLen;
    // Checks that the standard layout uses exactly 2928 of the 2944 bytes.
    EXPECT_EQ(2928, WsfBufInit(currentMemLen, poolMem, 4, currentPools));
}

void useLargePools()
{
    currentPools = largePools;
    currentMemLen = sizeof(poolMem);
    // The large layout is only checked to fit in poolMem.
    EXPECT_GE(sizeof(poolMem), WsfBufInit(currentMemLen, poolMem, 4, currentPools));
}

void setUp()
{
    // Clears PRIMASK so interrupts count as enabled at the start of every test.
    __set_PRIMASK(0);
    testsupport::resetFirmwareState();
    useStandardPools();
    drv = Driver{};
    pendingRx.clear();

    // The handler is registered with the OS first, so HciHandlerInit receives its id.
    const wsfHandlerId_t id = WsfOsSetNextHandler(HciHandler);
    HciHandlerInit(id);
    HciEvtRegister(evtCback);
    HciSecRegister(secCback);
    HciAclRegister(aclCback, flowCback);
}

void tearDown()
{
    testsupport::resetFirmwareState();
    pendingRx.clear();
}

uint16_t feedRaw(const Bytes &bytes)
{
    // Bypasses pendingRx and the dispatcher; returns how many bytes the receiver took.
    return hciTrSerialRxIncoming(const_cast<uint8_t *>(bytes.data()),
                                 static_cast<uint16_t>(bytes.size()));
}

// Each pass offers the receiver at most drv.chunk bytes, drops only what it took, and runs the
// dispatcher when it has work. It returns once no bytes remain and the OS is idle, and fails if a
// pass neither took bytes nor found work. The guard bounds a layer that keeps producing work.
void dispatch()
{
    for (int guard = 0; guard < 100000; guard++)
    {
        uint16_t taken = 0;
        if (!pendingRx.empty())
        {
            const uint16_t n = static_cast<uint16_t>(std::min<size_t>(drv.chunk, pendingRx.size()));
            taken = hciTrSerialRxIncoming(pendingRx.data(), n);
            pendingRx.erase(pendingRx.begin(), pendingRx.begin() + taken);
        }
        const bool work = !wsfOsReadyToSleep();
        if (work)
        {
            wsfOsDispatcher();
        }
        if (pendingRx.empty() && wsfOsReadyToSleep())
        {
            return;
        }
        if (!work && taken == 0)
        {
            ADD_FAILURE() << "the receiver stalls with " << pendingRx.size() << " bytes left";
            return;
        }
    }
    ADD_FAILURE() << "the layer never settles";
}

void feed(const Bytes &bytes)
{
    pendingRx.insert(pendingRx.end(), bytes.begin(), bytes.end());
    dispatch();
}

void advanceMs(uint32_t ms)
{
    // Milliseconds become whole ticks; any remainder below one tick is dropped.
    WsfTimerUpdate(ms / WSF_MS_PER_TICK);
    dispatch();
}

std::vector<uint16_t> writtenOpcodesFrom(size_t from)
{
    std::vector<uint16_t> out;
    for (size_t i = from; i < drv.writes.size(); i++)
    {
        if (drv.writes[i].type == HCI_CMD_TYPE)
        {
            out.push_back(drv.writes[i].opcode());
        }
    }
    return out;
}

std::vector<uint16_t> writtenOpcodes()
{
    return writtenOpcodesFrom(0);
}

std::vector<Written> writtenAcl()
{
    std::vector<Written> out;
    for (const Written &w : drv.writes)
    {
        if (w.type == HCI_ACL_TYPE)
        {
            out.push_back(w);
        }
    }
    return out;
}

unsigned totalBuffers()
{
    unsigned n = 0;
    for (unsigned i = 0; i < 4; i++)
    {
        n += currentPools[i].num;
    }
    return n;
}

unsigned freeBuffers()
{
    return testsupport::freePoolBuffers();
}

// Frees whatever the HCI layer still holds before counting, so the result is the number of buffers
// lost; 0 means every buffer is back.
int unaccountedBuffers()
{
    testsupport::freeHciLayerHoldings();
    return static_cast<int>(totalBuffers()) - static_cast<int>(freeBuffers());
}

// Forces auto answers for the reset sequence, whatever the test chose, and restores the previous
// mode afterwards.
void resetController()
{
    const bool wasAuto = drv.autoAnswer;
    drv.autoAnswer = true;
    HciResetSequence();
    dispatch();
    drv.autoAnswer = wasAuto;
    ASSERT_FALSE(hciCb.resetting) << "the reset sequence did not complete";
}

void resetAndConnect(uint16_t handle)
{
    resetController();
    feed(leConnCmpl(handle));
    ASSERT_NE(nullptr, hciCoreConnByHandle(handle));
}

std::vector<Record> recordsOf(uint8_t code)
{
    std::vector<Record> out;
    for (const Record &r : drv.records)
    {
        if (r.evt.hdr.event == code)
        {
            out.push_back(r);
        }
    }
    return out;
}

} // namespace hcitest

// ---- The test driver and the test doubles of the reboot sequence ----

using hcitest::drv;

// Records every write. For commands, the opcode is the first two bytes, and an answer is queued in
// pendingRx for dispatch to deliver, so the receiver is never entered from inside the write.
extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    drv.writes.push_back({type, hcitest::Bytes(pData, pData + len)});
    if (type == HCI_CMD_TYPE)
    {
        const uint16_t opcode = testsupport::get16(pData);
        if (drv.queueBdAddrOnReset && opcode == HCI_OPCODE_RESET)
        {
            static const uint8_t addr[6] = {0xC1, 0xC2, 0xC3, 0x04, 0x05, 0x06};
            // The vendor command is issued from within the write of the Reset command.
            HciVendorSpecificCmd(0xFC32, 6, addr);
        }
        const bool silenced =
            drv.silent || std::find(drv.silentOpcodes.begin(), drv.silentOpcodes.end(), opcode) !=
                              drv.silentOpcodes.end();
        if (drv.autoAnswer && !silenced)
        {
            const hcitest::Bytes answer =
                hcitest::answerFor(opcode, hcitest::Bytes(pData + 3, pData + len));
            hcitest::pendingRx.insert(hcitest::pendingRx.end(), answer.begin(), answer.end());
        }
    }
    // With refuseWrites set, the write reports that no bytes were taken.
    return drv.refuseWrites ? 0 : len;
}

extern "C" void HciDrvRadioBoot(bool_t bColdBoot)
{
    drv.calls.push_back(bColdBoot ? "HciDrvRadioBoot(TRUE)" : "HciDrvRadioBoot(FALSE)");
}

extern "C" void HciDrvRadioShutdown(void)
{
    drv.calls.push_back("HciDrvRadioShutdown");
}

extern "C" void HciVsEM_SetBDAddress(void)
{
    drv.bdAddrHookCalls++;
    drv.calls.push_back("HciVsEM_SetBDAddress");
}

// The device manager is the real one; the link wraps its reset (ld
// --wrap) so that the tests see where in the reboot sequence it runs.
extern "C" void __real_DmDevReset(void);
// Records the call in drv.calls before running the real reset, so tests see its place in the
// reboot order.
extern "C" void __wrap_DmDevReset(void)
{
    drv.calls.push_back("DmDevReset");
    __real_DmDevReset();
}
