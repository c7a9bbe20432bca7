/*
 * Event parser: turns each event packet from the controller into a callback
 * record (hci_api.h) for the device manager or the security service, and
 * feeds the core and the command window on the way (hci_evt.cpp), with the
 * records' field parsers and the tables by callback code (hci_evt_parse.cpp).
 *
 * Every parser reads only as far as the event's parameter length reaches:
 * an event shorter than the layout its record needs delivers no record.
 */
#ifndef HCI_EVT_H
#define HCI_EVT_H

#include "hci_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills a record from the parameters p of length len. */
typedef void (*hciEvtParseFcn_t)(hciEvt_t *pMsg, uint8_t *p, uint8_t len);

/* Parser per callback code (null: no parser), record buffer size per code,
 * and the parameter bytes each parser reads at least. */
extern const hciEvtParseFcn_t hciEvtParseFcnTbl[HCI_NUM_CBACK_EVT];
extern const uint8_t hciEvtCbackLen[HCI_NUM_CBACK_EVT];
extern const uint8_t hciEvtParamLen[HCI_NUM_CBACK_EVT];

/* One received event packet (event code, parameter length, parameters). The
 * caller keeps and frees the packet. */
void hciEvtProcessMsg(uint8_t *pEvt);

/* Callback code of a vendor-specific Command Complete. */
uint8_t hciCoreVsCmdCmplRcvd(uint16_t opcode, uint8_t *pMsg, uint8_t len);

#ifdef __cplusplus
}
#endif

#endif /* HCI_EVT_H */
