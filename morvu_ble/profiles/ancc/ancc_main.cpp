// Notification-center client profile; see ancc_api.h.
//
// Design choices:
// - The answer parser works on the answer's bytes as received, in one
//   512-byte buffer that is never compacted; every index is checked
//   against the bytes held before it is used.
// - An answer that outgrows the buffer keeps the bytes that fit, in
//   whichever fragment they come, and delivers every attribute that ends
//   within them; the rest of it is passed over by a small skipper that
//   follows only its attribute heads, so that its later fragments are never
//   taken for new answers.
// - A request remembers the notification it asked for; the answer takes
//   its header from that copy, not from the list entry, which a newer
//   announcement may have reused.

#include "ancc_api.h"

#include <cstring>

#include "app_api.h"
#include "byte_stream.h"
#include "wsf_trace.h"

namespace
{

constexpr wsfTimerTicks_t kDiscoverDelayMs = 3000;
constexpr uint16_t kTitleMax = 256; // Title, Subtitle and Message
constexpr uint8_t kAttrHeadLen = 3; // id, length
constexpr uint8_t kCmd0HeadLen = 5; // command id, UID
// Requests remembered for their answers.
constexpr uint8_t kRequestsKept = 4;

// Passing over the rest of an answer that was abandoned.
struct anccSkip_t
{
    bool_t active;
    uint8_t attrsLeft;  // attributes whose heads are still to come
    uint8_t headHave;   // bytes of the current head seen
    uint8_t head[kAttrHeadLen];
    uint16_t valueLeft; // bytes of the current value still to come
};

struct
{
    dmConnId_t connId;
    uint16_t *hdlList;
    anccCfg_t cfg;
    wsfTimer_t actionTimer;
    wsfTimer_t discoverTimer;
    ancc_notif_t anccList[ANCC_LIST_ELEMENTS];
    active_notif_t active;
    anccAttrRecvCback_t attrCback;
    anccNotiCmplCback_t notiCback;
    anccNotiRemoveCback_t rmvCback;

    anccSkip_t skip;
    ancc_notif_t requested[kRequestsKept]; // the latest last
    uint8_t requestedNext;
} anccCb;

// ---- Discovery ----

// 7905F431-B5CE-4E99-A40F-4B1E122D00D0 and its characteristics, as
// attribute values hold them (little-endian).
constexpr uint8_t kSvcUuid[] = {0xD0, 0x00, 0x2D, 0x12, 0x1E, 0x4B, 0x0F, 0xA4,
                                0x99, 0x4E, 0xCE, 0xB5, 0x31, 0xF4, 0x05, 0x79};
constexpr uint8_t kNotifSrcUuid[] = {0xBD, 0x1D, 0xA2, 0x99, 0xE6, 0x25, 0x58, 0x8C,
                                     0xD9, 0x42, 0x01, 0x63, 0x0D, 0x12, 0xBF, 0x9F};
constexpr uint8_t kCtrlPtUuid[] = {0xD9, 0xD9, 0xAA, 0xFD, 0xBD, 0x9B, 0x21, 0x98,
                                   0xA8, 0x49, 0xE1, 0x45, 0xF3, 0xD8, 0xD1, 0x69};
constexpr uint8_t kDataSrcUuid[] = {0xFB, 0x7B, 0x7C, 0xCE, 0x6A, 0xB3, 0x44, 0xBE,
                                    0xB5, 0x4B, 0xD6, 0x24, 0xE9, 0xC6, 0xEA, 0x22};
constexpr uint8_t kCccUuid[] = {0x02, 0x29};

constexpr uint8_t kValue = ATTC_SET_UUID_128 | ATTC_SET_REQUIRED;
constexpr uint8_t kCcc = ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR;

constexpr attcDiscChar_t notifSrcChar = {kNotifSrcUuid, kValue};
constexpr attcDiscChar_t notifSrcCccChar = {kCccUuid, kCcc};
constexpr attcDiscChar_t ctrlPtChar = {kCtrlPtUuid, kValue};
constexpr attcDiscChar_t dataSrcChar = {kDataSrcUuid, kValue};
constexpr attcDiscChar_t dataSrcCccChar = {kCccUuid, kCcc};

constexpr const attcDiscChar_t *anccCharList[] = {&notifSrcChar, &notifSrcCccChar, &ctrlPtChar,
                                                  &dataSrcChar, &dataSrcCccChar};
static_assert(sizeof(anccCharList) / sizeof(anccCharList[0]) == ANCC_HDL_LIST_LEN,
              "one characteristic per handle list entry");

// ---- The per-connection state ----

// No answer in progress, none being passed over, no request remembered.
void clearAnswer()
{
    std::memset(&anccCb.active, 0, sizeof(anccCb.active));
    std::memset(&anccCb.skip, 0, sizeof(anccCb.skip));
    std::memset(anccCb.requested, 0, sizeof(anccCb.requested));
    anccCb.requestedNext = 0;
}

void clearList()
{
    std::memset(anccCb.anccList, 0, sizeof(anccCb.anccList));
}

// ---- The action list ----

bool_t listPush(const ancc_notif_t &n)
{
    for (ancc_notif_t &e : anccCb.anccList)
    {
        if (e.noti_valid && e.notification_uid == n.notification_uid)
        {
            e.event_id = n.event_id;
            e.event_flags = n.event_flags;
            e.category_id = n.category_id;
            e.category_count = n.category_count;
            return TRUE;
        }
    }
    for (ancc_notif_t &e : anccCb.anccList)
    {
        if (!e.noti_valid)
        {
            e = n;
            e.noti_valid = TRUE;
            return TRUE;
        }
    }
    return FALSE;
}

// The in-use entry of the highest index, taken; null when none.
ancc_notif_t *listPop()
{
    for (uint16_t i = ANCC_LIST_ELEMENTS; i-- != 0;)
    {
        ancc_notif_t &e = anccCb.anccList[i];
        if (e.noti_valid)
        {
            e.noti_valid = FALSE;
            anccCb.active.handle = i;
            return &e;
        }
    }
    return nullptr;
}

void rememberRequest(const ancc_notif_t &n)
{
    anccCb.requested[anccCb.requestedNext] = n;
    anccCb.requested[anccCb.requestedNext].noti_valid = TRUE;
    anccCb.requestedNext = static_cast<uint8_t>((anccCb.requestedNext + 1) % kRequestsKept);
}

// The copy kept for the request of uid (the latest such), or one holding
// only the UID when none was asked for.
ancc_notif_t requestedCopy(uint32_t uid)
{
    for (uint8_t k = 1; k <= kRequestsKept; k++)
    {
        const ancc_notif_t &r =
            anccCb.requested[(anccCb.requestedNext + kRequestsKept - k) % kRequestsKept];
        if (r.noti_valid && r.notification_uid == uid)
        {
            return r;
        }
    }
    ancc_notif_t none = {};
    none.notification_uid = uid;
    return none;
}

// ---- Passing over an abandoned answer ----

void skipStart(uint16_t attrsDone)
{
    std::memset(&anccCb.skip, 0, sizeof(anccCb.skip));
    if (attrsDone >= ANCC_NUM_NOTIF_ATTR)
    {
        return;
    }
    anccCb.skip.active = TRUE;
    anccCb.skip.attrsLeft = static_cast<uint8_t>(ANCC_NUM_NOTIF_ATTR - attrsDone);
}

// Follows the abandoned answer's bytes; the skipping ends with its eighth
// attribute's value (bytes after it in the same value are dropped).
void skipBytes(const uint8_t *p, uint16_t len)
{
    anccSkip_t &s = anccCb.skip;
    uint16_t i = 0;
    while (s.active && i < len)
    {
        if (s.valueLeft > 0)
        {
            const uint16_t n = (len - i) < s.valueLeft ? static_cast<uint16_t>(len - i) : s.valueLeft;
            s.valueLeft = static_cast<uint16_t>(s.valueLeft - n);
            i = static_cast<uint16_t>(i + n);
        }
        else
        {
            s.head[s.headHave++] = p[i++];
            if (s.headHave < kAttrHeadLen)
            {
                continue;
            }
            s.headHave = 0;
            ByteReader head(s.head, kAttrHeadLen);
            head.skip(1); // the attribute's id
            s.valueLeft = head.u16();
            s.attrsLeft--;
        }
        if (s.attrsLeft == 0 && s.valueLeft == 0 && s.headHave == 0)
        {
            s.active = FALSE;
        }
    }
}

// The answer in progress cannot be kept: what it delivered stays
// delivered, it never completes, and its unparsed bytes and the rest of it
// are passed over.
void abandon(const uint8_t *pValue, uint16_t len)
{
    active_notif_t &a = anccCb.active;
    skipStart(a.attrCount);
    if (a.parseIndex < a.bufIndex)
    {
        skipBytes(&a.attrDataBuf[a.parseIndex], static_cast<uint16_t>(a.bufIndex - a.parseIndex));
    }
    skipBytes(pValue, len);
    a.attrState = NOTI_ATTR_NEW_NOTIFICATION;
    a.bufIndex = 0;
    a.parseIndex = 0;
}

// ---- The answer parser ----

// Parses what the buffer holds; returns when it needs more or the answer
// is done.
void parseAttributes()
{
    active_notif_t &a = anccCb.active;
    while (a.attrState == NOTI_ATTR_NEW_ATTRIBUTE)
    {
        const uint16_t unparsed =
            a.parseIndex <= a.bufIndex ? static_cast<uint16_t>(a.bufIndex - a.parseIndex) : 0;
        ByteReader r(&a.attrDataBuf[a.parseIndex], unparsed);
        const uint8_t attrId = r.u8();
        const uint16_t attrLength = r.u16();
        if (!r.ok() || r.left() < attrLength)
        {
            a.attrState = NOTI_ATTR_RECEIVING_ATTRIBUTE;
            return;
        }
        a.attrId = attrId;
        a.attrLength = attrLength;
        a.attrCount++;
        a.parseIndex = static_cast<uint16_t>(a.parseIndex + kAttrHeadLen);
        if (attrId == BLE_ANCS_NOTIF_ATTR_ID_APP_IDENTIFIER)
        {
            const uint16_t n = attrLength < ANCC_APP_ID_LEN - 1 ? attrLength : ANCC_APP_ID_LEN - 1;
            std::memcpy(a.appId, &a.attrDataBuf[a.parseIndex], n);
            a.appId[n] = 0;
        }
        if (anccCb.attrCback != nullptr)
        {
            anccCb.attrCback(&a);
        }
        a.parseIndex = static_cast<uint16_t>(a.parseIndex + attrLength);
        if (a.attrCount >= ANCC_NUM_NOTIF_ATTR)
        {
            a.attrState = NOTI_ATTR_NEW_NOTIFICATION;
            a.parseIndex = 0;
            a.bufIndex = 0;
            if (anccCb.notiCback != nullptr)
            {
                anccCb.notiCback(&a, a.notiUid);
            }
        }
    }
}

// Takes a fragment of the answer in progress: what fits the buffer is
// appended and parsed; when bytes are left over and the answer is still
// open, it is abandoned and those bytes are passed over with the rest of
// it. So every attribute that ends within the buffer is delivered, however
// the answer is cut.
void takeFragment(const uint8_t *pValue, uint16_t len)
{
    active_notif_t &a = anccCb.active;
    const uint16_t room = static_cast<uint16_t>(ANCC_ATTR_DATA_BUF_LEN - a.bufIndex);
    const uint16_t kept = len < room ? len : room;
    std::memcpy(&a.attrDataBuf[a.bufIndex], pValue, kept);
    a.bufIndex = static_cast<uint16_t>(a.bufIndex + kept);
    a.attrState = NOTI_ATTR_NEW_ATTRIBUTE;
    parseAttributes();
    if (kept < len && a.attrState != NOTI_ATTR_NEW_NOTIFICATION)
    {
        abandon(pValue + kept, static_cast<uint16_t>(len - kept));
    }
}

// The first fragment of an answer: its head is read and its attributes
// taken. Nothing happens when it cannot start one.
void startAnswer(const uint8_t *pValue, uint16_t len)
{
    active_notif_t &a = anccCb.active;
    ByteReader r(pValue, len);
    const uint8_t commandId = r.u8();
    uint32_t uid = 0;
    uint16_t listStart;
    if (commandId == BLE_ANCS_COMMAND_ID_GET_NOTIF_ATTRIBUTES)
    {
        uid = r.u32();
        if (!r.ok())
        {
            return;
        }
        listStart = kCmd0HeadLen;
    }
    else if (commandId == BLE_ANCS_COMMAND_ID_GET_APP_ATTRIBUTES)
    {
        const auto *pEnd = static_cast<const uint8_t *>(std::memchr(r.rest(), 0, r.left()));
        if (pEnd == nullptr)
        {
            return;
        }
        const size_t idLen = static_cast<size_t>(pEnd - r.rest());
        const size_t kept = idLen < ANCC_APP_ID_LEN - 1 ? idLen : ANCC_APP_ID_LEN - 1;
        std::memcpy(a.appId, r.rest(), kept);
        a.appId[kept] = 0;
        listStart = static_cast<uint16_t>(1 + idLen + 1);
    }
    else
    {
        return;
    }
    a.commandId = commandId;
    a.notiUid = uid;
    a.notif = requestedCopy(uid);
    a.attrId = 0;
    a.attrCount = 0;
    std::memset(a.attrDataBuf, 0, sizeof(a.attrDataBuf));
    a.bufIndex = 0;
    if (listStart > ANCC_ATTR_DATA_BUF_LEN)
    {
        // Its head alone outgrows the buffer: nothing of it is kept.
        a.parseIndex = 0;
        skipStart(0);
        skipBytes(pValue + listStart, static_cast<uint16_t>(len - listStart));
        return;
    }
    a.parseIndex = listStart;
    takeFragment(pValue, len);
}

void dataSourceValue(const uint8_t *pValue, uint16_t len)
{
    if (anccCb.skip.active)
    {
        skipBytes(pValue, len);
        return;
    }
    switch (anccCb.active.attrState)
    {
        case NOTI_ATTR_NEW_NOTIFICATION:
            startAnswer(pValue, len);
            break;
        case NOTI_ATTR_RECEIVING_ATTRIBUTE:
            takeFragment(pValue, len);
            break;
        default:
            break;
    }
}

void notificationSourceValue(const uint8_t *pValue, uint16_t len, uint8_t actionTimerEvt)
{
    ByteReader r(pValue, len);
    ancc_notif_t n = {};
    n.event_id = r.u8();
    n.event_flags = r.u8();
    n.category_id = r.u8();
    n.category_count = r.u8();
    n.notification_uid = r.u32();
    if (!r.ok())
    {
        return;
    }
    if (n.event_id == BLE_ANCS_EVENT_ID_NOTIFICATION_REMOVED)
    {
        if (anccCb.rmvCback != nullptr)
        {
            anccCb.rmvCback(&n);
        }
        return;
    }
    if (listPush(n))
    {
        AnccActionStart(actionTimerEvt);
    }
}

} // namespace

extern "C" void AnccInit(wsfHandlerId_t handlerId, anccCfg_t *cfg, uint8_t disctimer_event)
{
    clearList();
    anccCb.cfg = *cfg;
    anccCb.actionTimer.handlerId = handlerId;
    anccCb.discoverTimer.handlerId = handlerId;
    anccCb.discoverTimer.msg.event = disctimer_event;
}

extern "C" void AnccCbackRegister(anccAttrRecvCback_t attrCback, anccNotiCmplCback_t notiCback,
                                  anccNotiRemoveCback_t rmvCback)
{
    anccCb.attrCback = attrCback;
    anccCb.notiCback = notiCback;
    anccCb.rmvCback = rmvCback;
}

extern "C" void AnccConnOpen(dmConnId_t connId, uint16_t *hdlList)
{
    anccCb.connId = connId;
    anccCb.hdlList = hdlList;
    // A previous phone's notifications and half an answer stay behind.
    clearList();
    clearAnswer();
    WsfTimerStartMs(&anccCb.discoverTimer, kDiscoverDelayMs);
}

extern "C" void AnccConnClose(void)
{
    WsfTimerStop(&anccCb.discoverTimer);
    WsfTimerStop(&anccCb.actionTimer);
    anccCb.connId = DM_CONN_ID_NONE;
    clearList();
    clearAnswer();
}

extern "C" bool_t AnccStartServiceDiscovery(void)
{
    if (anccCb.connId == DM_CONN_ID_NONE)
    {
        return FALSE;
    }
    AppDiscStart(anccCb.connId);
    return TRUE;
}

extern "C" void AnccSvcDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    // Discovery only reads the lists and the UUID.
    AppDiscFindService(connId, ATT_128_UUID_LEN, const_cast<uint8_t *>(kSvcUuid),
                       ANCC_HDL_LIST_LEN, const_cast<attcDiscChar_t **>(anccCharList), pHdlList);
}

extern "C" void AnccNtfValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg, uint8_t actionTimerEvt)
{
    if (pHdlList == nullptr || pMsg == nullptr || pMsg->handle == ATT_HANDLE_NONE ||
        (pMsg->pValue == nullptr && pMsg->valueLen != 0))
    {
        return;
    }
    if (pMsg->handle == pHdlList[ANCC_NOTIFICATION_SOURCE_HDL_IDX])
    {
        notificationSourceValue(pMsg->pValue, pMsg->valueLen, actionTimerEvt);
    }
    else if (pMsg->handle == pHdlList[ANCC_DATA_SOURCE_HDL_IDX])
    {
        dataSourceValue(pMsg->pValue, pMsg->valueLen);
    }
}

extern "C" void AnccActionStart(uint8_t timerEvt)
{
    if (anccCb.connId == DM_CONN_ID_NONE)
    {
        return;
    }
    anccCb.actionTimer.msg.event = timerEvt;
    WsfTimerStartMs(&anccCb.actionTimer, anccCb.cfg.period);
}

extern "C" void AnccActionStop(void)
{
    WsfTimerStop(&anccCb.actionTimer);
}

extern "C" void AnccActionHandler(uint8_t actionTimerEvt)
{
    if (anccCb.connId == DM_CONN_ID_NONE)
    {
        AnccActionStop();
        return;
    }
    ancc_notif_t *pNoti = listPop();
    if (pNoti == nullptr)
    {
        AnccActionStop();
        return;
    }
    rememberRequest(*pNoti);
    AnccGetNotificationAttribute(anccCb.hdlList, pNoti->notification_uid);
    AnccActionStart(actionTimerEvt);
}

extern "C" void AnccGetNotificationAttribute(uint16_t *pHdlList, uint32_t notiUid)
{
    if (pHdlList == nullptr || pHdlList[ANCC_CONTROL_POINT_HDL_IDX] == ATT_HANDLE_NONE ||
        anccCb.connId == DM_CONN_ID_NONE)
    {
        return;
    }
    uint8_t cmd[ANCC_GET_NOTIF_ATTR_CMD_LEN];
    ByteWriter w(cmd, sizeof(cmd));
    w.u8(BLE_ANCS_COMMAND_ID_GET_NOTIF_ATTRIBUTES);
    w.u32(notiUid);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_APP_IDENTIFIER);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_TITLE);
    w.u16(kTitleMax);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_SUBTITLE);
    w.u16(kTitleMax);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_MESSAGE);
    w.u16(kTitleMax);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_MESSAGE_SIZE);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_DATE);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_POSITIVE_ACTION_LABEL);
    w.u8(BLE_ANCS_NOTIF_ATTR_ID_NEGATIVE_ACTION_LABEL);
    AttcWriteReq(anccCb.connId, pHdlList[ANCC_CONTROL_POINT_HDL_IDX], static_cast<uint16_t>(w.len()),
                 cmd);
}

extern "C" void AnccResetState(void)
{
    std::memset(&anccCb, 0, sizeof(anccCb));
}
