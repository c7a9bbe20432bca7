// Client characteristic configurations: the application's table of CCCs
// (handle, the bits a client may set, the security a write needs) and each
// link's values by table index, kept in the link's record.
//
// A peer's write outside an entry's range is refused (ATT_ERR_CCCD) and
// stored nowhere; an accepted write that changes the value is reported to
// the CCC callback with the CCC's handle. A bonded peer's stored values come
// back with AttsCccInitTable, each non-zero one reported with handle 0 so
// that the application knows it is no new write (it need not store it
// again) yet starts what the value enables.

#include "atts_main.h"

attsCccCb_t attsCccCb;

namespace
{

void report(dmConnId_t connId, uint16_t handle, uint16_t value, uint8_t idx)
{
    if (attsCccCb.cback == nullptr)
    {
        return;
    }
    attsCccEvt_t evt{};
    evt.hdr.param = connId;
    evt.hdr.event = ATTS_CCC_STATE_IND;
    evt.handle = handle;
    evt.value = value;
    evt.idx = idx;
    attsCccCb.cback(&evt);
}

} // namespace

void AttsCccRegister(uint8_t setLen, attsCccSet_t *pSet, attsCccCback_t cback)
{
    attsCccCb.pSet = pSet;
    attsCccCb.setLen = setLen <= ATTS_CCC_MAX ? setLen : static_cast<uint8_t>(ATTS_CCC_MAX);
    attsCccCb.cback = cback;
}

void AttsCccInitTable(dmConnId_t connId, uint16_t *pCccTbl)
{
    attCcb_t *pCcb = attCcbByConnId(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    for (uint8_t i = 0; i < attsCccCb.setLen; i++)
    {
        const uint16_t value = pCccTbl != nullptr ? pCccTbl[i] : 0;
        pCcb->srv.cccTbl[i] = value;
        if (value != 0)
        {
            report(connId, ATT_HANDLE_NONE, value, i);
        }
    }
}

void AttsCccClearTable(dmConnId_t connId)
{
    if (attCcb_t *pCcb = attCcbByConnId(connId))
    {
        for (uint16_t &v : pCcb->srv.cccTbl)
        {
            v = 0;
        }
    }
}

uint16_t AttsCccEnabled(dmConnId_t connId, uint8_t idx)
{
    const attCcb_t *pCcb = attCcbByConnId(connId);
    if (pCcb == nullptr || idx >= attsCccCb.setLen)
    {
        return 0;
    }
    return pCcb->srv.cccTbl[idx];
}

int attsCccIdx(uint16_t handle)
{
    for (uint8_t i = 0; i < attsCccCb.setLen; i++)
    {
        if (attsCccCb.pSet[i].handle == handle)
        {
            return i;
        }
    }
    return -1;
}

uint8_t attsCccSecLevel(int idx)
{
    return idx >= 0 ? attsCccCb.pSet[idx].secLevel : static_cast<uint8_t>(DM_SEC_LEVEL_NONE);
}

uint8_t attsCccCheck(int idx, uint16_t value)
{
    return (value & ~attsCccCb.pSet[idx].valueRange) != 0 ? ATT_ERR_CCCD : ATT_SUCCESS;
}

void attsCccWrite(attCcb_t *pCcb, int idx, uint16_t handle, uint16_t value)
{
    if (pCcb->srv.cccTbl[idx] == value)
    {
        return;
    }
    pCcb->srv.cccTbl[idx] = value;
    report(pCcb->connId, handle, value, static_cast<uint8_t>(idx));
}

void AttsCccResetState(void)
{
    attsCccCb = attsCccCb_t{};
}
