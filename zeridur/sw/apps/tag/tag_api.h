/*
 * The proximity tag: a peripheral a phone connects to.
 *
 * As a server it offers Link Loss, Immediate Alert and Tx Power; a phone's
 * write of the immediate alert level, or a link lost with a link-loss
 * level armed, raises an alert through the UI. As a client it finds the
 * phone's Immediate Alert service (button 1 makes the phone ring), reads
 * the phone's GATT and GAP services, and reads the link's RSSI every 3 s
 * on request. The buttons also drive the white list, directed advertising
 * and device privacy (tag_main.cpp has the table).
 *
 * Entry points, in the order an image calls them: TagHandlerInit from the
 * stack bring-up with the id of TagHandler's slot, TagStart once the stack
 * is up (it resets the device; everything else follows from there).
 *
 * Build settings: TAG_VSC_TRACE (1 traces each vendor command's
 * completion; the on-chip controller's images build with 0), and the local
 * identity resolving key of the application framework (APP_LOCAL_IRK).
 */
#ifndef TAG_API_H
#define TAG_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The RSSI timer's message event (application ids start at 0xA0). */
#define TAG_RSSI_TIMER_IND 0xA0

    /* Stores the handler id, installs the configuration records and
     * initialises the peripheral role, discovery and the local IRK. */
    void TagHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void TagHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the callbacks and the services, then resets the device. */
    void TagStart(void);

    /* The proximity group's write callback: the phone wrote the immediate
     * alert level. Always accepted. */
    uint8_t tagIasWriteCback(dmConnId_t connId, uint16_t handle, uint8_t operation, uint16_t offset,
                             uint16_t len, uint8_t *pValue, attsAttr_t *pAttr);

    /* The tag as at power-on (test fixture). */
    void TagResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* TAG_API_H */
