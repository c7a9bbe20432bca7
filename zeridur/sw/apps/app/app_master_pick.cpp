// The central applications' choice of the advertiser to connect to; see
// app_master.h. Apart from the role itself: only applications that choose
// by advertising data take the device manager's AD search with them.

#include "app_master.h"

#include "app_main.h"
#include "byte_stream.h"

extern "C" bool_t AppAdvHasCompanyId(uint16_t len, uint8_t *pData, uint16_t companyId)
{
    const uint8_t *pElem = DmFindAdType(DM_ADV_TYPE_MANUFACTURER, len, pData);
    if (pElem == nullptr)
    {
        return FALSE;
    }
    // The element as DmFindAdType found it, whole: length, type, company.
    ByteReader elem(pElem, pElem[0] + 1u);
    elem.skip(2);
    const uint16_t company = elem.u16();
    return (elem.ok() && company == companyId) ? TRUE : FALSE;
}

extern "C" uint8_t AppScanPickPeer(dmEvt_t *pMsg, uint16_t companyId, appDbHdl_t *pDbHdl)
{
    hciLeAdvReportEvt_t &r = pMsg->scanReport;
    const appDbHdl_t dbHdl = AppDbFindByAddr(r.addrType, r.addr);
    *pDbHdl = dbHdl;
    if (dbHdl != APP_DB_HDL_NONE)
    {
        if (appIsRpa(r.directAddrType, r.directAddr))
        {
            AppMasterResolveAddr(pMsg, dbHdl, APP_RESOLVE_DIRECT_RPA);
            return APP_SCAN_PICK_RESOLVING;
        }
        return APP_SCAN_PICK_CHOSEN;
    }
    if (appIsRpa(r.addrType, r.addr))
    {
        AppMasterResolveAddr(pMsg, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
        return APP_SCAN_PICK_RESOLVING;
    }
    return AppAdvHasCompanyId(r.len, r.pData, companyId) ? APP_SCAN_PICK_CHOSEN
                                                         : APP_SCAN_PICK_NONE;
}
