/*
 * The application dispatch: what every application handler does with a
 * message before its own processing, written once.
 *
 * An application handler receives four kinds of message, told apart by the
 * header's event alone (AppMsgKind):
 *   APP_MSG_KIND_ATT  an ATT event (attEvt_t, events 1..17 except 16), the
 *                     value right behind the record (AppMsgSendAtt);
 *   APP_MSG_KIND_CCC  a CCC change (attsCccEvt_t, ATTS_CCC_STATE_IND 16);
 *   APP_MSG_KIND_DM   a device-manager event (dmEvt_t, 32..85);
 *   APP_MSG_KIND_OWN  the application's own: its timers and the messages it
 *                     sends itself, ids APP_MSG_START (0xA0) and up, a bare
 *                     header or a record of the application's;
 * anything else is APP_MSG_KIND_NONE. AppMsgDm, AppMsgAtt and AppMsgCcc
 * give the record a message carries, or NULL when it carries another, so a
 * CCC record is never read as an ATT event nor a timer's header as a
 * device-manager event.
 *
 * Every handler is the same; it states only its trace line and its
 * message processing:
 *
 *   void TagHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
 *   {
 *       if (pMsg != NULL)
 *       {
 *           APP_TRACE_INFO1("Tag got evt %d", pMsg->event);
 *           // The framework first, then tagProcMsg with every message
 *           // (own ids included).
 *           AppFrameworkProcMsg(pMsg, tagProcMsg);
 *       }
 *   }
 *
 * What differs between applications, the framework modules they use, they
 * state once in their handler-init function: AppFrameworkProcMsg hands
 * device-manager events to the modules initialised (AppMasterInit: the
 * central role and its security; AppSlaveInit: the peripheral role and its
 * security; AppDiscInit: discovery, in that order) and ATT events to
 * discovery; CCC changes and the application's own messages reach no
 * framework module. An application playing both roles gets a link's events
 * to the role this device has on that link (from the link's open, or from
 * AppConnOpen and AppConnAccept while it is being made), and events about
 * no link (reset, scanning, advertising, an address resolution's outcome)
 * to both.
 *
 * The link's framework record opens before anyone hears DM_CONN_OPEN_IND and
 * closes after the application's processing of DM_CONN_CLOSE_IND, so that
 * while a link's events are handled AppConnIsOpen, AppDbGetHdl and
 * AppConnRole know it (dm_api.h, DmConnRegister: the link lifecycle).
 *
 * The application's own ids: it numbers its timers' message events and the
 * messages it sends itself from APP_MSG_START up, in one enumeration of its
 * own; ids it hands to a profile for the profile's timers come from the
 * same enumeration, and its message processing passes them on to that
 * profile (HrpsProcMsg and the like). AppMsgSendEvt sends such an id to a
 * handler as a bare header (from a callback or an interrupt's deferred
 * work).
 *
 * The copies. The stack's DM, ATT and CCC callbacks run inside the stack's
 * handlers, where an event record lives only for the call, so each
 * application callback copies the event into a message for its handler
 * (AppMsgSendDm, AppMsgSendAtt, AppMsgSendCcc); when no buffer is free the
 * copy is dropped, counted (AppMsgDropCount) and traced ("App msg evt <event>
 * to handler <id> dropped: no buffer"). The framework's link state does not
 * hang on the copies: AppMsgSendDm opens the link's record when it sees the
 * device manager's DM_CONN_OPEN_IND and takes the link out of the open ones
 * when it sees DM_CONN_CLOSE_IND, so a lost close never leaves a dead link
 * open and a lost open never hides a live one. A lost close still reaches
 * the framework's modules: AppMsgSendDm keeps the device manager's own event
 * and the framework's handler hands it to them from a timer (no buffer
 * needed), so a peripheral advertises again; the record then closes.
 * A handler that receives copies from AppMsgSendDm hands every one of them
 * to AppFrameworkProcMsg.
 *
 * All calls run in the scheduler task.
 */
#ifndef APP_DISPATCH_H
#define APP_DISPATCH_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* The one record type of every stack event an application handler
     * receives; hdr.param is the connection id of connection events. Which
     * member a message carries is AppMsgKind's answer. */
    typedef union
    {
        wsfMsgHdr_t hdr;
        dmEvt_t dm;
        attsCccEvt_t ccc;
        attEvt_t att;
    } appMsg_t;

/* The first of the application's own message ids (its timers, the
 * messages it sends itself, the ids it hands to its profiles). */
#define APP_MSG_START 0xA0

/* What a message to an application handler carries (AppMsgKind). */
#define APP_MSG_KIND_NONE 0 /* no record the framework knows */
#define APP_MSG_KIND_ATT 1  /* attEvt_t */
#define APP_MSG_KIND_CCC 2  /* attsCccEvt_t */
#define APP_MSG_KIND_DM 3   /* dmEvt_t */
#define APP_MSG_KIND_OWN 4  /* the application's own id */

    /* What pMsg carries (APP_MSG_KIND_...), from its event alone. */
    uint8_t AppMsgKind(const wsfMsgHdr_t *pMsg);

    /* The record pMsg carries, or NULL when it carries another kind. */
    dmEvt_t *AppMsgDm(wsfMsgHdr_t *pMsg);
    attEvt_t *AppMsgAtt(wsfMsgHdr_t *pMsg);
    attsCccEvt_t *AppMsgCcc(wsfMsgHdr_t *pMsg);

    /* The application's message processing. */
    typedef void (*appProcMsg_t)(wsfMsgHdr_t *pMsg);

    /*
     * Hands the message to the framework modules the application initialised:
     * a device-manager event to the central role (AppMasterProcDmMsg, then
     * AppMasterSecProcDmMsg), the peripheral role (AppSlaveProcDmMsg, then
     * AppSlaveSecProcDmMsg), each only for a link where this device has that
     * role when both were initialised, then discovery (AppDiscProcDmMsg); an
     * ATT event to discovery (AppDiscProcAttMsg). Any other message reaches
     * no module. Then every message goes to procMsg (none: NULL). A
     * DM_CONN_OPEN_IND opens the link's framework record first; a
     * DM_CONN_CLOSE_IND closes it last.
     */
    void AppFrameworkProcMsg(wsfMsgHdr_t *pMsg, appProcMsg_t procMsg);

    /* Copies the device-manager event (DmSizeOfEvt bytes) into a message for
     * handlerId; a scan report's data goes right behind the record, and the
     * copy's pData points there. FALSE when no buffer was free: the event is
     * dropped. A link's open and close update the framework's link record
     * here, whether the copy goes or not. */
    bool_t AppMsgSendDm(wsfHandlerId_t handlerId, dmEvt_t *pDmEvt);

    /* A running count of the copies dropped for want of a buffer, all kinds
     * (it is never reset: compare two readings). */
    uint32_t AppMsgDropCount(void);

    /* Copies the ATT event with its value into one message for handlerId: the
     * record, then valueLen bytes of value right behind it, the copy's pValue
     * pointing there. FALSE when no buffer was free: the event is dropped. */
    bool_t AppMsgSendAtt(wsfHandlerId_t handlerId, const attEvt_t *pEvt);

    /* Copies the CCC event into a message (ATTS_CCC_STATE_IND) for handlerId.
     * FALSE when no buffer was free: the event is dropped. */
    bool_t AppMsgSendCcc(wsfHandlerId_t handlerId, const attsCccEvt_t *pEvt);

    /* Sends the application's own id (APP_MSG_START and up) to handlerId as a
     * bare header with param and status 0. FALSE for an id below
     * APP_MSG_START, or when no buffer was free. */
    bool_t AppMsgSendEvt(wsfHandlerId_t handlerId, uint8_t event, uint16_t param);

#ifdef __cplusplus
}
#endif

#endif /* APP_DISPATCH_H */
