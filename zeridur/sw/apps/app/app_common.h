/*
 * What every application on the framework repeats, written once.
 *
 * An application has a scheduler handler of its own. Its DM, ATT and CCC
 * callbacks copy the stack's events into messages for that handler, which
 * passes each message to the framework (the dispatch, app_dispatch.h) and
 * then to the application's message processing, which starts with
 * AppProcCommonMsg: the reactions every application shares (MTU trace, a
 * new key pair after each reset, the pairing prompts, the vendor-command
 * trace) and the UI code of the event.
 *
 * Pairing prompts. Every application is IO capability 3 (no input, no
 * output), so the stack raises DM_SEC_COMPARE_IND for numeric comparison
 * only. The value is shown; while the comparison is pending, button code
 * APP_UI_BTN_1_SHORT confirms it and APP_UI_BTN_2_SHORT rejects it
 * (AppPairingBtn). A passkey prompt (APP_UI_PASSKEY_PROMPT) is answered
 * with AppPasskeyRsp. A prompt left unanswered ends in the stack's pairing
 * time-out. A prompt ends with its connection, its pairing, or a reset.
 *
 * All calls run in the scheduler task.
 */
#ifndef APP_COMMON_H
#define APP_COMMON_H

#include "app_dispatch.h"
#include "att_api.h"
#include "dm_api.h"
#include "sec_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Vendor command whose completion carries a 32-bit value worth tracing. */
#define APP_VSC_OPCODE_WITH_VALUE 0xFC20

    /* Stores a CCC change in the peer's bond record, so the peer finds it set
     * again on reconnection. Nothing is stored for handle 0 or for a peer
     * without a bond record. */
    void AppCccStore(const attsCccEvt_t *pEvt);

    /*
     * The common rows of message processing. Returns the event's UI code
     * (APP_UI_...; APP_UI_NONE for none), which the application shows with
     * AppUiAction after its own handling of the event:
     *   ATT_MTU_UPDATE_IND          "Negotiated MTU %d"
     *   DM_RESET_CMPL_IND           DmSecGenerateEccKeyReq; prompts end
     *   DM_SEC_ECC_KEY_IND          DmSecSetEccKey with the new key pair, then
     *                               AppOobKeyInd (the security configuration's
     *                               oob); the application sets up after it
     *   DM_SEC_AUTH_REQ_IND         AppHandlePasskey; a prompt waits for
     *                               AppPasskeyRsp
     *   DM_SEC_COMPARE_IND          AppHandleNumericComparison; waits for the
     *                               user's answer (AppPairingBtn)
     *   DM_VENDOR_SPEC_CMD_CMPL_IND AppTraceVendorCmdCmpl
     *   close, pairing complete and pairing failure end the connection's
     *   prompts.
     */
    uint8_t AppProcCommonMsg(wsfMsgHdr_t *pMsg);

    /* "VSC 0x%0x complete status %x param %x" for APP_VSC_OPCODE_WITH_VALUE
     * (the first four return bytes, little-endian), "VSC 0x%0x complete
     * status %x" for any other opcode. */
    void AppTraceVendorCmdCmpl(const hciVendorSpecCmdCmplEvt_t *pEvt);

    /* Traces a peer's value as text, as one line behind pLabel (none when
     * nullptr): its bytes up to the first zero byte, at most len and at most
     * what the trace line has left, printed as data (a '%' in it is printed
     * as it stands). */
    void AppTraceValueText(const char *pLabel, const uint8_t *pValue, uint16_t len);

    /* The user's answer to a pending numeric comparison, from the button
     * callback: APP_UI_BTN_1_SHORT confirms (DmSecCompareRsp TRUE),
     * APP_UI_BTN_2_SHORT rejects (FALSE); other codes leave it pending.
     * Returns TRUE while a comparison was pending (the press belongs to it),
     * FALSE when none was and the application handles the press itself. */
    bool_t AppPairingBtn(uint8_t btn);

    /* The unconnected-state buttons the peripheral applications share:
     * APP_UI_BTN_1_SHORT advertises (automatic mode), APP_UI_BTN_1_MED makes the
     * device bondable and advertises discoverably, APP_UI_BTN_1_LONG deletes
     * every bond and advertises (automatic mode). TRUE when the code was one of
     * these. */
    bool_t AppPeripheralBtnIdle(uint8_t btn);

    /* The buttons of a peripheral application with one link and nothing of
     * its own: a pending comparison's answer (AppPairingBtn); with a link,
     * APP_UI_BTN_1_LONG closes it; without one, AppPeripheralBtnIdle. */
    void AppPeripheralBtn(uint8_t btn);

    /* The passkey (0..999999) the user entered for the pending prompt, sent
     * with DmSecAuthRsp. FALSE with no prompt pending or a passkey out of
     * range (the prompt stays pending). */
    bool_t AppPasskeyRsp(uint32_t passkey);

    /*
     * Out-of-band pairing (LE Secure Connections), for applications whose
     * security configuration sets oob. Each new key pair brings a new
     * calculation of this device's values (AppOobKeyInd); its result goes
     * into the application's one block (AppOobCalcInd: from the pool on the
     * first result, zeroed, and kept for the rest of the run, every later
     * result refreshing it); a pairing that asks for out-of-band data gets the
     * block when there is one, and the answer without a passkey
     * (AppOobAuthRsp). The peer's fields stay zero: nothing brings them in.
     */

    /* DM_SEC_ECC_KEY_IND (the key already installed; AppProcCommonMsg calls
     * it): with oob set, 16 random bytes and DmSecCalcOobReq with them and
     * the new public key. */
    void AppOobKeyInd(bool_t oob, const secEccMsg_t *pEccMsg);

    /* DM_SEC_CALC_OOB_IND: the result into *ppOobCfg, allocated (64 bytes,
     * zeroed) when still NULL; dropped when the pool has no buffer. */
    void AppOobCalcInd(dmSecLescOobCfg_t **ppOobCfg, const dmSecOobCalcIndEvt_t *pEvt);

    /* DM_SEC_AUTH_REQ_IND with oob: DmSecSetOob with the block (when there is
     * one), then DmSecAuthRsp(connId, 0, NULL). */
    void AppOobAuthRsp(dmConnId_t connId, dmSecLescOobCfg_t *pOobCfg);

    /* No prompt pending (handler init; test fixture). */
    void AppCommonResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_COMMON_H */
