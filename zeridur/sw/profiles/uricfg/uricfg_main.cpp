// URI configuration server profile.
//
// The lock code lives only in the service's lock attribute, which no peer
// can read; lock and unlock take it on an encrypted link only (the
// service's permissions). Every value written is checked here again, as
// the callback sees it: a lock code is exactly 16 bytes, every setting has
// the length it takes, and a write at an offset (a queued write's later
// part) is refused, so a setting is never taken in pieces. The application
// hears of each setting accepted in its typed form (uriCfgSetting_t).

#include "uricfg_api.h"

#include <cstring>

#include "byte_stream.h"
#include "wsf_trace.h"

namespace
{

// The profile's state that no attribute holds: the application's callbacks, whether lock writes
// take effect, and the values a reset restores.
struct uriCfgCb_t
{
    uriCfgAttWriteCback_t attWriteCback;
    uriCfgLockChangeCback_t lockChangeCback;
    bool lockable;
    // UriCfgStart fills this with 0xFF, so UriCfgSetUriDataResetValue must come after UriCfgStart
    // or its value is lost.
    uint8_t uriCfgDataResetValue[URICFG_URI_DATA_MAX_LEN];
    // UriCfgStart leaves this alone, so a value set earlier survives it; UriCfgResetState zeroes
    // it.
    uint8_t resetLockValue[URICFG_LOCK_LEN];
};

uriCfgCb_t uriCfgCb;

// With no callback registered the setting is dropped, but it is still stored.
void report(const uriCfgSetting_t &setting)
{
    if (uriCfgCb.attWriteCback != nullptr)
    {
        uriCfgCb.attWriteCback(&setting);
    }
}

// The typed setting of a value of the length its setting takes (the
// beacon period has its own, setPeriod).
uriCfgSetting_t settingOf(uint16_t handle, uint16_t len, const uint8_t *pValue)
{
    // Value-initialised, so union bytes that the chosen member does not cover read as zero.
    uriCfgSetting_t setting{};
    setting.handle = handle;
    switch (handle)
    {
        case URICFG_URI_DATA_HDL:
            std::memset(setting.value.uri.data, 0xFF, sizeof(setting.value.uri.data));
            // The 0xFF padding comes first. A 5-byte write then gives len 5, unless one of the
            // five is 0xFF, in which case len stops at the first one.
            std::memcpy(setting.value.uri.data, pValue,
                        len < URICFG_URI_DATA_MAX_LEN ? len : URICFG_URI_DATA_MAX_LEN);
            setting.value.uri.len = UriCfgUriLen(setting.value.uri.data);
            break;
        case URICFG_URI_FLAGS_HDL:
            // Reads one byte; every caller has already made sure the value is exactly one byte
            // long.
            setting.value.uriFlags = pValue[0];
            break;
        case URICFG_TX_PWR_LEVELS_HDL:
            std::memcpy(setting.value.txPwrLevels, pValue, URICFG_TX_PWR_LEVELS_LEN);
            break;
        case URICFG_TX_PWR_MODE_HDL:
            setting.value.txPwrMode = pValue[0];
            break;
        case URICFG_LOCK_HDL:
            std::memcpy(setting.value.lock, pValue, URICFG_LOCK_LEN);
            break;
        default:
            break;
    }
    return setting;
}

// A setting's new value, stored and reported to the application.
void store(uint16_t handle, uint16_t len, uint8_t *pValue)
{
    // Used by reset, whose lengths are always the ones each setting takes; AttsSetAttr's result is
    // not checked here.
    AttsSetAttr(handle, len, pValue);
    report(settingOf(handle, len, pValue));
}

// The beacon period as its two bytes, least significant first; reported
// when it changes a setting (not at start).
void setPeriod(uint16_t period, bool reported)
{
    // 1000 ms is stored as 0xE8 0x03 and, when reported, has advInterval 1600.
    uint8_t value[2];
    ByteWriter(value, sizeof(value)).u16(period);
    AttsSetAttr(URICFG_BEACON_PERIOD_HDL, sizeof(value), value);
    if (reported)
    {
        uriCfgSetting_t setting{};
        setting.handle = URICFG_BEACON_PERIOD_HDL;
        setting.value.beaconPeriod.ms = period;
        setting.value.beaconPeriod.advInterval = UriCfgAdvInterval(period);
        report(setting);
    }
}

// The one length a fixed-length setting takes.
bool lengthTaken(uint16_t handle, uint16_t len)
{
    // URI data and any other handle pass here; their length is then limited only by what
    // AttsSetAttr accepts.
    switch (handle)
    {
        case URICFG_URI_FLAGS_HDL:
            return len == 1;
        case URICFG_TX_PWR_LEVELS_HDL:
            return len == URICFG_TX_PWR_LEVELS_LEN;
        default:
            return true;
    }
}

// Any nonzero lock state counts as locked, so a lockState of 2 passed to UriCfgMakeLockable locks
// too. If the state cannot be read, it counts as unlocked.
bool locked()
{
    uint16_t len;
    uint8_t *pValue;
    return AttsGetAttr(URICFG_LOCK_STATE_HDL, &len, &pValue) == ATT_SUCCESS && pValue != nullptr &&
           len >= 1 && pValue[0] != URICFG_UNLOCKED;
}

void setLockState(uint8_t state)
{
    AttsSetAttr(URICFG_LOCK_STATE_HDL, 1, &state);
}

void lockChanged(uint8_t state, uint8_t *pLock)
{
    if (uriCfgCb.lockChangeCback != nullptr)
    {
        uriCfgCb.lockChangeCback(state, pLock);
    }
}

// A second lock is refused, so it cannot replace the code. The code is stored and the state set
// before the callback runs, so the callback sees the service locked.
uint8_t lock(uint8_t *pValue)
{
    if (locked())
    {
        WSF_TRACE_INFO0("URI profile already locked");
        return ATT_ERR_AUTHOR;
    }
    WSF_TRACE_INFO0("URI profile locking");
    AttsSetAttr(URICFG_LOCK_HDL, URICFG_LOCK_LEN, pValue);
    setLockState(URICFG_LOCKED);
    lockChanged(URICFG_LOCKED, pValue);
    return ATT_SUCCESS;
}

// Unlocking an unlocked service succeeds without calling back. Otherwise both the stored length
// and all 16 bytes must match the code written.
uint8_t unlock(uint8_t *pValue)
{
    if (!locked())
    {
        WSF_TRACE_INFO0("URI profile already unlocked");
        return ATT_SUCCESS;
    }
    uint16_t len;
    uint8_t *pLock;
    if (AttsGetAttr(URICFG_LOCK_HDL, &len, &pLock) != ATT_SUCCESS || pLock == nullptr)
    {
        WSF_TRACE_INFO0("URI profile failed to get lock value");
        return ATT_ERR_AUTHOR;
    }
    if (len != URICFG_LOCK_LEN || std::memcmp(pLock, pValue, URICFG_LOCK_LEN) != 0)
    {
        WSF_TRACE_INFO0("URI profile lock mismatch");
        return ATT_ERR_AUTHOR;
    }
    WSF_TRACE_INFO0("URI profile unlocking");
    setLockState(URICFG_UNLOCKED);
    lockChanged(URICFG_UNLOCKED, pValue);
    return ATT_SUCCESS;
}

// Restores URI data, flags, transmit power mode, beacon period and lock code, and reports each one
// (five reports). Transmit power levels and the lock state are left unchanged.
void reset()
{
    store(URICFG_URI_DATA_HDL, URICFG_URI_DATA_MAX_LEN, uriCfgCb.uriCfgDataResetValue);
    uint8_t flags = URICFG_RESET_URI_FLAGS;
    store(URICFG_URI_FLAGS_HDL, 1, &flags);
    uint8_t mode = URICFG_RESET_TX_PWR_MODE;
    store(URICFG_TX_PWR_MODE_HDL, 1, &mode);
    setPeriod(URICFG_RESET_BEACON_PERIOD, true);
    store(URICFG_LOCK_HDL, URICFG_LOCK_LEN, uriCfgCb.resetLockValue);
}

// Writes of a setting: refused while locked, else stored and reported.
uint8_t setting(uint16_t handle, uint16_t len, uint8_t *pValue)
{
    // The lock is checked first, so every setting, including reset, is refused while locked,
    // before any check of its value.
    if (locked())
    {
        return ATT_ERR_AUTHOR;
    }
    switch (handle)
    {
        case URICFG_TX_PWR_MODE_HDL:
            // A mode above URICFG_ATT_TXPWRMODE_HIGH (3) gets ATT_ERR_WRITE, not a length error.
            if (len != 1 || pValue[0] > URICFG_ATT_TXPWRMODE_HIGH)
            {
                return ATT_ERR_WRITE;
            }
            break;
        case URICFG_BEACON_PERIOD_HDL:
        {
            // Only a value the reader consumes exactly, leaving done() true, is taken; otherwise
            // nothing is stored.
            ByteReader r(pValue, len);
            uint16_t period = r.u16();
            if (!r.done())
            {
                return ATT_ERR_LENGTH;
            }
            // Faster than every 20 ms is not a beacon period; 0 stops the
            // beacon and stays.
            if (period > 0 && period < URICFG_BEACON_PERIOD_MIN)
            {
                period = URICFG_BEACON_PERIOD_MIN;
            }
            // A write of 0x05 0x00 stores 20 and reports advInterval 32.
            setPeriod(period, true);
            return ATT_SUCCESS;
        }
        case URICFG_RESET_HDL:
            // An empty write, or one whose first byte is 0, is accepted and does nothing.
            if (len >= 1 && pValue[0] != 0)
            {
                reset();
            }
            return ATT_SUCCESS;
        default:
            break;
    }
    // URI data, flags, power levels and power mode get here. A wrong fixed length or a failed
    // store returns ATT_ERR_LENGTH and nothing is reported.
    if (!lengthTaken(handle, len) || AttsSetAttr(handle, len, pValue) != ATT_SUCCESS)
    {
        return ATT_ERR_LENGTH;
    }
    report(settingOf(handle, len, pValue));
    return ATT_SUCCESS;
}

// The offset is checked before the handle, so any write at a nonzero offset fails, whatever its
// target.
uint8_t uriCfgBeaconWriteCback(dmConnId_t, uint16_t handle, uint8_t, uint16_t offset, uint16_t len,
                               uint8_t *pValue, attsAttr_t *)
{
    if (offset != 0)
    {
        return ATT_ERR_OFFSET;
    }
    switch (handle)
    {
        case URICFG_LOCK_HDL:
        case URICFG_UNLOCK_HDL:
            // Not lockable: accepted without effect.
            if (!uriCfgCb.lockable)
            {
                return ATT_SUCCESS;
            }
            // Every code accepted from a peer is exactly URICFG_LOCK_LEN bytes, which unlock's
            // memcmp relies on.
            if (len != URICFG_LOCK_LEN)
            {
                return ATT_ERR_LENGTH;
            }
            return handle == URICFG_LOCK_HDL ? lock(pValue) : unlock(pValue);
        case URICFG_URI_DATA_HDL:
        case URICFG_URI_FLAGS_HDL:
        case URICFG_TX_PWR_LEVELS_HDL:
        case URICFG_TX_PWR_MODE_HDL:
        case URICFG_BEACON_PERIOD_HDL:
        case URICFG_RESET_HDL:
            return setting(handle, len, pValue);
        // Any other handle of the group, such as the lock state, gets ATT_ERR_NOT_SUP.
        default:
            return ATT_ERR_NOT_SUP;
    }
}

} // namespace

// Clears the lockable flag, the callbacks and the URI data reset value. So UriCfgMakeLockable,
// UriCfgAttWriteCbackRegister and UriCfgSetUriDataResetValue must be called after this, not
// before.
extern "C" void UriCfgStart(uint8_t *pUriData, uint8_t uriDataLen, uint8_t uriFlags,
                            int8_t *pAdvTxPwrLevels, uint8_t txPwrMode, uint16_t beaconPeriod)
{
    SvcUriCfgAddGroup();
    SvcUriCfgCbackRegister(uriCfgBeaconWriteCback);
    setLockState(URICFG_UNLOCKED);
    uriCfgCb.lockable = false;
    if (pUriData != nullptr)
    {
        // URI data longer than URICFG_URI_DATA_MAX_LEN is cut to that length; a null pointer
        // leaves the attribute as it was.
        AttsSetAttr(URICFG_URI_DATA_HDL,
                    uriDataLen <= URICFG_URI_DATA_MAX_LEN ? uriDataLen : URICFG_URI_DATA_MAX_LEN,
                    pUriData);
    }
    AttsSetAttr(URICFG_URI_FLAGS_HDL, 1, &uriFlags);
    if (pAdvTxPwrLevels != nullptr)
    {
        uint8_t levels[URICFG_TX_PWR_LEVELS_LEN];
        for (uint8_t i = 0; i < URICFG_TX_PWR_LEVELS_LEN; i++)
        {
            // Signed levels are stored as their bytes, so -4 becomes 0xFC.
            levels[i] = static_cast<uint8_t>(pAdvTxPwrLevels[i]);
        }
        AttsSetAttr(URICFG_TX_PWR_LEVELS_HDL, sizeof(levels), levels);
    }
    AttsSetAttr(URICFG_TX_PWR_MODE_HDL, 1, &txPwrMode);
    // Not reported: the application supplied this value itself.
    setPeriod(beaconPeriod, false);
    uriCfgCb.attWriteCback = nullptr;
    uriCfgCb.lockChangeCback = nullptr;
    std::memset(uriCfgCb.uriCfgDataResetValue, 0xFF, sizeof(uriCfgCb.uriCfgDataResetValue));
}

extern "C" void UriCfgAttWriteCbackRegister(uriCfgAttWriteCback_t cback)
{
    uriCfgCb.attWriteCback = cback;
}

extern "C" void UriCfgMakeLockable(uint8_t lockState, uint8_t *pLock, uriCfgLockChangeCback_t cback)
{
    // lockState is stored as given; a null pLock keeps whatever code the lock attribute already
    // holds.
    setLockState(lockState);
    if (pLock != nullptr)
    {
        AttsSetAttr(URICFG_LOCK_HDL, URICFG_LOCK_LEN, pLock);
    }
    uriCfgCb.lockChangeCback = cback;
    uriCfgCb.lockable = true;
}

extern "C" void UriCfgSetUriDataResetValue(uint8_t *pUriDataResetValue)
{
    if (pUriDataResetValue != nullptr)
    {
        std::memcpy(uriCfgCb.uriCfgDataResetValue, pUriDataResetValue,
                    sizeof(uriCfgCb.uriCfgDataResetValue));
    }
}

extern "C" void UriCfgSetResetLockValue(const uint8_t *pLock)
{
    if (pLock != nullptr)
    {
        std::memcpy(uriCfgCb.resetLockValue, pLock, sizeof(uriCfgCb.resetLockValue));
    }
}

// Stops at the first 0xFF: data with 0xFF at index 3 gives 3, and data with no 0xFF gives
// URICFG_URI_DATA_MAX_LEN.
extern "C" uint8_t UriCfgUriLen(const uint8_t *pUriData)
{
    uint8_t n = 0;
    while (n < URICFG_URI_DATA_MAX_LEN && pUriData[n] != 0xFF)
    {
        n++;
    }
    return n;
}

// Converts ms to 0.625 ms units (×8/5): 100 gives 160, 10 is raised to 20 and gives 32, and 20000
// is capped at 10240 and gives 16384. The 32-bit ms keeps 10240 × 8 = 81920 from overflowing.
extern "C" uint16_t UriCfgAdvInterval(uint16_t periodMs)
{
    if (periodMs == 0)
    {
        return 0;
    }
    uint32_t ms = periodMs < URICFG_BEACON_PERIOD_MIN ? URICFG_BEACON_PERIOD_MIN : periodMs;
    if (ms > URICFG_BEACON_PERIOD_ADV_MAX)
    {
        ms = URICFG_BEACON_PERIOD_ADV_MAX;
    }
    return static_cast<uint16_t>(ms * 8 / 5);
}

// Clears only this state; the service's attributes keep their values.
extern "C" void UriCfgResetState(void)
{
    uriCfgCb = uriCfgCb_t{};
}
