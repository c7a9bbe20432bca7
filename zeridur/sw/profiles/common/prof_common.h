/*
 * What the profiles share (internal to zeridur/sw/profiles): UUIDs in the
 * byte order the characteristic lists compare them in, the start of a
 * service search from a constant characteristic list. Values are read with
 * the checked byte reader (byte_stream.h).
 */
#ifndef PROF_COMMON_H
#define PROF_COMMON_H

#include "app_api.h"
#include "att_api.h"
#include "wsf_types.h"

/* A 16-bit UUID as the two bytes of the protocol, least significant first. */
#define PROF_UUID16(uuid)                                                                          \
    {                                                                                              \
        (uint8_t)((uuid)&0xFFu), (uint8_t)(((uuid) >> 8) & 0xFFu)                                  \
    }

/* Characteristic list settings of the entries the tables name. */
#define PROF_SET_REQUIRED ATTC_SET_REQUIRED
#define PROF_SET_CCC ATTC_SET_DESCRIPTOR
#define PROF_SET_REQUIRED_CCC (ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR)

/* The client characteristic configuration descriptor. */
inline constexpr uint8_t profCccUuid[ATT_16_UUID_LEN] = PROF_UUID16(ATT_UUID_CLIENT_CHAR_CONFIG);

/*
 * Starts the search for one service with a characteristic list held in
 * flash. Discovery only reads the list and the UUID, so handing it
 * pointers without const is sound.
 */
inline void ProfFindService(dmConnId_t connId, uint8_t uuidLen, const uint8_t *pUuid,
                            uint8_t listLen, const attcDiscChar_t *const *pCharList,
                            uint16_t *pHdlList)
{
    AppDiscFindService(connId, uuidLen, const_cast<uint8_t *>(pUuid), listLen,
                       const_cast<attcDiscChar_t **>(pCharList), pHdlList);
}

/*
 * TRUE when the event is about the list entry at idx: a handle was found
 * for the entry (0 means the peer lacks it, and 0 is no attribute's
 * handle) and the event names that handle.
 */
inline bool_t ProfIsHdl(const uint16_t *pHdlList, uint8_t idx, const attEvt_t *pMsg)
{
    return pHdlList[idx] != ATT_HANDLE_NONE && pMsg->handle == pHdlList[idx];
}

#endif /* PROF_COMMON_H */
