/*
 * Notification-center client profile: the GATT client of a connected
 * phone's notification service (ANCS). The phone announces each
 * notification on its Notification Source; the profile keeps them in an
 * action list, asks for each one's attributes through the Control Point
 * (Get Notification Attributes, one request per action period, the highest
 * list index first) and reassembles the answers that arrive on the Data
 * Source, handing each attribute and each complete notification to the
 * application's callbacks.
 *
 * Use. The application calls AnccInit from its handler-init function and
 * AnccCbackRegister from its start; AnccConnOpen at DM_CONN_OPEN_IND (the
 * discovery timer fires 3 s later with the event given to AnccInit, and
 * the application then calls AnccStartServiceDiscovery), AnccConnClose at
 * DM_CONN_CLOSE_IND. During its discovery it calls AnccSvcDiscover (five
 * consecutive entries of its handle list, ANCC_HDL_LIST_LEN) and turns
 * both notifications on through its configuration list. Every value
 * notified on the Notification Source or Data Source goes to
 * AnccNtfValueUpdate, and the action timer's event to AnccActionHandler.
 *
 * Answers. An answer may total at most ANCC_ATTR_DATA_BUF_LEN bytes: one
 * that outgrows the buffer delivers every attribute that ends within its
 * first ANCC_ATTR_DATA_BUF_LEN bytes, however it is cut into fragments (so
 * at every MTU alike), never completes, and the rest of it is passed over
 * (its attribute heads and lengths still counted, nothing stored) until its
 * eighth attribute ends.
 * A first fragment that cannot start an answer is dropped: a command 0
 * shorter than its 5-byte head, a command 1 whose app identifier has no
 * terminator inside the value, an unknown command id. A Notification
 * Source value shorter than 8 bytes is ignored. Each connection starts
 * with an empty action list and no answer in progress.
 *
 * All calls run in the scheduler task.
 */
#ifndef ANCC_API_H
#define ANCC_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Handle list entries AnccSvcDiscover fills, in order. */
#define ANCC_NOTIFICATION_SOURCE_HDL_IDX 0     /* Notification Source value */
#define ANCC_NOTIFICATION_SOURCE_CCC_HDL_IDX 1 /* its CCC */
#define ANCC_CONTROL_POINT_HDL_IDX 2           /* Control Point value */
#define ANCC_DATA_SOURCE_HDL_IDX 3             /* Data Source value */
#define ANCC_DATA_SOURCE_CCC_HDL_IDX 4         /* its CCC */
#define ANCC_HDL_LIST_LEN 5

/* Notification Source event ids. */
#define BLE_ANCS_EVENT_ID_NOTIFICATION_ADDED 0
#define BLE_ANCS_EVENT_ID_NOTIFICATION_MODIFIED 1
#define BLE_ANCS_EVENT_ID_NOTIFICATION_REMOVED 2

/* Event flags (bits of event_flags). */
#define BLE_ANCS_EVENT_FLAG_SILENT 0x01
#define BLE_ANCS_EVENT_FLAG_IMPORTANT 0x02
#define BLE_ANCS_EVENT_FLAG_PREEXISTING 0x04
#define BLE_ANCS_EVENT_FLAG_POSITIVE_ACTION 0x08
#define BLE_ANCS_EVENT_FLAG_NEGATIVE_ACTION 0x10

/* Control Point command ids. */
#define BLE_ANCS_COMMAND_ID_GET_NOTIF_ATTRIBUTES 0
#define BLE_ANCS_COMMAND_ID_GET_APP_ATTRIBUTES 1
#define BLE_ANCS_COMMAND_ID_GET_PERFORM_NOTIF_ACTION 2

/* Notification attribute ids. */
#define BLE_ANCS_NOTIF_ATTR_ID_APP_IDENTIFIER 0
#define BLE_ANCS_NOTIF_ATTR_ID_TITLE 1
#define BLE_ANCS_NOTIF_ATTR_ID_SUBTITLE 2
#define BLE_ANCS_NOTIF_ATTR_ID_MESSAGE 3
#define BLE_ANCS_NOTIF_ATTR_ID_MESSAGE_SIZE 4
#define BLE_ANCS_NOTIF_ATTR_ID_DATE 5
#define BLE_ANCS_NOTIF_ATTR_ID_POSITIVE_ACTION_LABEL 6
#define BLE_ANCS_NOTIF_ATTR_ID_NEGATIVE_ACTION_LABEL 7

/* Attributes of one answer: the parse ends after the eighth. */
#define ANCC_NUM_NOTIF_ATTR 8
/* Entries of the action list. */
#define ANCC_LIST_ELEMENTS 64
/* Bytes one answer may total. */
#define ANCC_ATTR_DATA_BUF_LEN 512
/* The app identifier kept: 63 characters and the terminator. */
#define ANCC_APP_ID_LEN 64
/* Bytes of a Get Notification Attributes command. */
#define ANCC_GET_NOTIF_ATTR_CMD_LEN 19
/* Bytes of a Notification Source value. */
#define ANCC_NOTIF_SOURCE_LEN 8

    /* One announced notification (one action-list entry). */
    typedef struct
    {
        uint8_t event_id;
        uint8_t event_flags;
        uint8_t category_id;
        uint8_t category_count;
        uint32_t notification_uid;
        bool_t noti_valid; /* entry in use */
    } ancc_notif_t;

    /* Where the answer parser stands. */
    typedef enum
    {
        NOTI_ATTR_NEW_NOTIFICATION = 0, /* the next value starts an answer */
        NOTI_ATTR_NEW_ATTRIBUTE = 1,    /* parsing attributes */
        NOTI_ATTR_RECEIVING_ATTRIBUTE = 2 /* waiting for the next fragment */
    } enum_active_state_t;

    /* The answer being received. */
    typedef struct
    {
        uint16_t handle; /* action-list index of the notification last requested */
        enum_active_state_t attrState;
        uint16_t bufIndex;   /* bytes in attrDataBuf */
        uint16_t parseIndex; /* next unparsed byte of attrDataBuf */
        uint16_t attrLength; /* the attribute being delivered */
        uint8_t attrId;
        uint16_t attrCount; /* attributes delivered for this answer */
        uint8_t commandId;
        uint32_t notiUid;
        uint8_t appId[ANCC_APP_ID_LEN];
        uint8_t attrDataBuf[ANCC_ATTR_DATA_BUF_LEN];
        /* The notification as it stood when its attributes were requested
         * (event, flags, category, count, UID): a newer announcement may
         * have taken its list entry since. An answer for a UID not asked
         * for has only the UID set. */
        ancc_notif_t notif;
    } active_notif_t;

    typedef struct
    {
        uint32_t period; /* ms between attribute requests */
    } anccCfg_t;

    /* Each attribute as it is complete: attrId, attrLength, the value at
     * attrDataBuf[parseIndex]. */
    typedef void (*anccAttrRecvCback_t)(active_notif_t *pAttr);
    /* Each answer whose eighth attribute was delivered. */
    typedef void (*anccNotiCmplCback_t)(active_notif_t *pAttr, uint32_t notiUid);
    /* Each removal announced. */
    typedef void (*anccNotiRemoveCback_t)(ancc_notif_t *pNoti);

    /* Empty action list, the period, both timers bound to handlerId; the
     * discovery timer's message event is disctimer_event. */
    void AnccInit(wsfHandlerId_t handlerId, anccCfg_t *cfg, uint8_t disctimer_event);
    void AnccCbackRegister(anccAttrRecvCback_t attrCback, anccNotiCmplCback_t notiCback,
                           anccNotiRemoveCback_t rmvCback);

    /* The connection opens: its id and the application's five handles are
     * kept, the action list emptied, no answer in progress, the discovery
     * timer (re)started for 3000 ms. */
    void AnccConnOpen(dmConnId_t connId, uint16_t *hdlList);
    /* The connection closed: both timers stopped, no connection, the action
     * list emptied, no answer in progress. */
    void AnccConnClose(void);

    /* With a connection, starts the framework's discovery on it and returns
     * TRUE; else FALSE. Called when the discovery timer fires. */
    bool_t AnccStartServiceDiscovery(void);
    /* Discovers the notification service (16-byte UUID) into pHdlList
     * (ANCC_HDL_LIST_LEN entries). */
    void AnccSvcDiscover(dmConnId_t connId, uint16_t *pHdlList);

    /* One value notified by the phone: the Notification Source's (handle
     * entry 0) and the Data Source's (entry 3) are taken, others ignored.
     * actionTimerEvt is the action timer's message event. */
    void AnccNtfValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg, uint8_t actionTimerEvt);

    /* With a connection: the action timer (event timerEvt) restarted for the
     * period. */
    void AnccActionStart(uint8_t timerEvt);
    void AnccActionStop(void);
    /* The action timer fired: the highest pending entry is taken and its
     * attributes requested, and the timer restarted; with none pending, or
     * no connection, the timer stops and nothing is taken. */
    void AnccActionHandler(uint8_t actionTimerEvt);

    /* Writes Get Notification Attributes for notiUid to the Control Point
     * (a write request), when its handle is known. */
    void AnccGetNotificationAttribute(uint16_t *pHdlList, uint32_t notiUid);

    /* The profile as at power-on (test fixture). */
    void AnccResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* ANCC_API_H */
