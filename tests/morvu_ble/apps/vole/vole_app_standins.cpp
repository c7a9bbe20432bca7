// Stand-ins for the framework and stack calls of the voice remote's handler
// (vole_app_test.cpp): they record what the handler asked, and the copies
// and the framework's part of the dispatch do nothing (the test hands the
// handler its messages itself).
#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "app_dispatch.h"
#include "app_ui.h"
#include "smp_api.h"
#include "vole_app_standins.hpp"
#include "voice_test_support.hpp"

namespace volestest
{

// There is one AppCalls for the program, created on first use. VoleApp's SetUp assigns a fresh one
// for each test.
AppCalls &appCalls()
{
    static AppCalls calls;
    return calls;
}

} // namespace volestest

using volestest::appCalls;

// These are the framework's configuration pointers the handler links against; as globals they
// start null.
const appAdvCfg_t *pAppAdvCfg;
const appSlaveCfg_t *pAppSlaveCfg;
const appSecCfg_t *pAppSecCfg;
const appUpdateCfg_t *pAppUpdateCfg;
smpCfg_t *pSmpCfg;

extern "C"
{
    void AppSlaveInit(void) {}
    void AppCommonResetState(void) {}
    // The framework does nothing here: the message goes straight to the
    // application's processing.
    void AppFrameworkProcMsg(wsfMsgHdr_t *pMsg, appProcMsg_t procMsg)
    {
        // Hands the message straight to the handler's callback. A null callback drops the message.
        if (procMsg != nullptr)
        {
            procMsg(pMsg);
        }
    }
    // Returns no UI action for any common message, so only the handler's own processing acts.
    uint8_t AppProcCommonMsg(wsfMsgHdr_t *)
    {
        return APP_UI_NONE;
    }
    void AppUiAction(uint8_t) {}
    // These report success without queueing anything; tests call VoleHandler with the messages
    // themselves.
    bool_t AppMsgSendDm(wsfHandlerId_t, dmEvt_t *)
    {
        return TRUE;
    }
    bool_t AppMsgSendAtt(wsfHandlerId_t, const attEvt_t *)
    {
        return TRUE;
    }
    bool_t AppMsgSendCcc(wsfHandlerId_t, const attsCccEvt_t *)
    {
        return TRUE;
    }
    void AppCccStore(const attsCccEvt_t *) {}
    // The casts hold because each event struct the tests build begins with its wsfMsgHdr_t hdr,
    // and the tests pass that header's address.
    dmEvt_t *AppMsgDm(wsfMsgHdr_t *pMsg)
    {
        return reinterpret_cast<dmEvt_t *>(pMsg);
    }
    attEvt_t *AppMsgAtt(wsfMsgHdr_t *pMsg)
    {
        return reinterpret_cast<attEvt_t *>(pMsg);
    }
    attsCccEvt_t *AppMsgCcc(wsfMsgHdr_t *pMsg)
    {
        return reinterpret_cast<attsCccEvt_t *>(pMsg);
    }
    void AppServerConnCback(dmEvt_t *) {}
    void AppUiBtnRegister(appUiBtnCback_t cback)
    {
        // Kept so that the tests' button() can press the handler's callback directly.
        appCalls().btnCback = cback;
    }
    void AppAdvSetData(uint8_t location, uint8_t len, uint8_t *pData)
    {
        // Each call is recorded with its location and a copy of len bytes, in call order.
        appCalls().advData.emplace_back(location, volestest::Bytes(pData, pData + len));
    }
    void AppSetBondable(bool_t bondable)
    {
        appCalls().bondable = bondable != FALSE;
    }
    void AppAdvStart(uint8_t mode)
    {
        appCalls().advStarts.push_back(mode);
    }

    void DmRegister(dmCback_t) {}
    void DmConnRegister(uint8_t, dmCback_t) {}
    void DmDevReset(void) {}
    void DmSecGenerateEccKeyReq(void) {}
    void DmSecSetEccKey(secEccKey_t *) {}
    // Recorded as a three-element vector of connId, octets and time.
    void DmConnSetDataLen(dmConnId_t connId, uint16_t txOctets, uint16_t txTime)
    {
        appCalls().dataLens.push_back({connId, txOctets, txTime});
    }
    void AttRegister(attCback_t) {}
    void AttConnRegister(dmCback_t) {}
    void AttsCccRegister(uint8_t, attsCccSet_t *, attsCccCback_t) {}
    void SvcCoreAddGroup(void) {}
    void SvcDisAddGroup(void) {}
    void SvcVolesCbackRegister(attsReadCback_t, attsWriteCback_t) {}
    void SvcVolesAddGroup(void) {}
    uint16_t AttGetMtu(dmConnId_t)
    {
        // Answers whatever mtuUpdate stored last, or 23 by default.
        return appCalls().mtu;
    }
    void AttcMtuReq(dmConnId_t connId, uint16_t mtu)
    {
        appCalls().mtuRequests.emplace_back(connId, mtu);
    }
}
