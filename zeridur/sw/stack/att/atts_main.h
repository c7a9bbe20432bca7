/*
 * Attribute server internals: the installed groups (a list sorted by start
 * handle, so walking it walks the handle space in order), UUID matching,
 * the one permission check, and the CCC table.
 */
#ifndef ATTS_MAIN_H
#define ATTS_MAIN_H

#include "att_main.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    attsGroup_t *pGroupList;
} attsCb_t;

typedef struct
{
    attsCccSet_t *pSet;
    uint8_t setLen;
    attsCccCback_t cback;
} attsCccCb_t;

extern attsCb_t attsCb;
extern attsCccCb_t attsCccCb;

/* The attribute of handle and its group, or null. */
attsAttr_t *attsFindAttr(uint16_t handle, attsGroup_t **ppGroup);

/* The first attribute at *pHandle or after it, up to endHandle: *pHandle
 * becomes its handle. Null when there is none. */
attsAttr_t *attsNextAttr(uint16_t *pHandle, uint16_t endHandle, attsGroup_t **ppGroup);

/* Handle of the last attribute of the service whose declaration is at
 * handle: the one before the next service declaration, or the last of the
 * database. */
uint16_t attsServiceEnd(uint16_t handle);

/* The attribute's type and its length (2 or 16). */
uint8_t attsUuidLen(const attsAttr_t *pAttr);
/* TRUE when the attribute's type is the 16-bit uuid16 (in either form). */
bool_t attsUuidIs(const attsAttr_t *pAttr, uint16_t uuid16);

/*
 * The one permission check of every access of the peer: permit is
 * ATTS_PERMIT_READ or ATTS_PERMIT_WRITE; minSecLevel the DM_SEC_LEVEL_... the
 * attribute needs besides its permission bits (a CCC's secLevel), else 0.
 * Returns 0, or the ATT error: not permitted (read 0x02, write 0x03), the
 * encryption a bit asks for on an unencrypted link (0x0F), authentication
 * on a link that is not authenticated (0x05), authorisation (0x08).
 */
uint8_t attsPermissions(dmConnId_t connId, uint8_t permit, uint8_t permissions,
                        uint8_t minSecLevel);

/* TRUE when len bytes of the attribute's value from offset (and, with
 * withLen, its length record) may be written: not constant data kept in
 * flash. */
bool_t attsValueWritable(const attsAttr_t *pAttr, uint16_t offset, uint16_t len, bool_t withLen);

/* ---- CCC (atts_ccc.cpp) ---- */
/* Index of the CCC at handle in the registered table, or -1. */
int attsCccIdx(uint16_t handle);
/* The DM_SEC_LEVEL_... a write of CCC idx needs. */
uint8_t attsCccSecLevel(int idx);
/* 0 when value may be written to CCC idx, else ATT_ERR_CCCD. */
uint8_t attsCccCheck(int idx, uint16_t value);
/* Stores a peer's checked write of CCC idx, with the callback when the
 * value changes. */
void attsCccWrite(attCcb_t *pCcb, int idx, uint16_t handle, uint16_t value);

/* ---- Reads (att_server.cpp) ---- */
/*
 * The value the peer reads at handle from offset: permission, the read
 * callback, a CCC's value of this link (written into cccBuf). Returns 0
 * with *ppValue and *pLen set, or the ATT error.
 */
uint8_t attsReadValue(attCcb_t *pCcb, uint8_t opcode, uint16_t handle, attsAttr_t *pAttr,
                      attsGroup_t *pGroup, uint16_t offset, uint8_t cccBuf[2],
                      const uint8_t **ppValue, uint16_t *pLen);

/* ---- Writes (atts_write.cpp) ---- */
/*
 * Checks a write of len bytes at offset to the attribute, whose length
 * before it is curLen: the offset and length rules, and a CCC's value.
 * whole is FALSE for a part of a queued write (a fixed-length attribute's
 * parts are checked together by the caller). Permissions are the caller's
 * check. Returns 0 or the ATT error.
 */
uint8_t attsWriteCheck(const attsAttr_t *pAttr, const attsGroup_t *pGroup, uint16_t handle,
                       uint16_t offset, uint16_t len, const uint8_t *pValue, uint16_t curLen,
                       bool_t whole);
/* Performs a checked write: a CCC through the CCC table, an attribute with
 * a write callback through the callback (its result is returned), others
 * into the value. */
uint8_t attsWritePerform(attCcb_t *pCcb, uint8_t opcode, uint16_t handle, attsAttr_t *pAttr,
                         attsGroup_t *pGroup, uint16_t offset, uint16_t len,
                         const uint8_t *pValue);
/* The write permission of the attribute at handle for the link. */
uint8_t attsWritePermitted(attCcb_t *pCcb, uint16_t handle, const attsAttr_t *pAttr);
/* The prepare queue of the link freed. */
void attsPrepClear(attCcb_t *pCcb);

#ifdef __cplusplus
}
#endif

#endif /* ATTS_MAIN_H */
