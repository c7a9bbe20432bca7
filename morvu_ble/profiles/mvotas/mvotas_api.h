/*
 * MVOTA update server: takes a new firmware image from a phone over the
 * MVOTA service (svc_mvotas.h), stores it in internal flash beside the
 * running image, checks it and hands it to the multiboot bootloader with
 * an OTA descriptor on the flag page (mv_multiboot.h); a reset then has the
 * bootloader install it.
 *
 * The phone writes MVOTA packets to Rx (possibly cut over several ATT
 * writes): length (payload + 4, LE16), command, payload, CRC-32 of the
 * payload (LE32). Each command is answered by one notification on Tx:
 * length (1 + data length, LE16), command, status, then for header and data
 * replies the image bytes accepted so far (LE32).
 *
 * Commands in order: FW_HEADER (erases the storage, or resumes a transfer
 * of the same image), FW_DATA (stored a page at a time, each page read back),
 * FW_VERIFY (the stored data's CRC and its ECDSA P-256 signature against
 * the device's public key; the descriptor is written and read back before
 * the answer), FW_RESET (only after a passed VERIFY: the link closes 500 ms
 * later and the chip resets 210 ms after that).
 *
 * An image is accepted only with 64 bytes of security information (the
 * signature r, s over SHA-256 of fwStartAddr, image length, version and
 * fwDataType as LE32 words, then the image), fwStartAddr 0x8000 and an image
 * of 1 to 0x28000 bytes (it must end below the storage area). The storage
 * from 0x30000 is refused only when the flag page's image record describes
 * a running image that reaches it; without a valid record (lost to a power
 * cut while the flag page was rewritten) the running image is the one at
 * 0x8000, which its link keeps below 0x30000. The storage is erased once,
 * at the header, and then programmed page by page.
 *
 * The server answers only a connection the application started
 * (mvotas_start), which it does for a bonded peer on an encrypted link.
 * Everything runs in the BLE scheduler task; flash is erased and programmed
 * synchronously while a write is handled.
 */
#ifndef MVOTAS_API_H
#define MVOTAS_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Commands (one byte). */
    enum
    {
        MVOTA_CMD_UNKNOWN = 0,
        MVOTA_CMD_FW_HEADER = 1,
        MVOTA_CMD_FW_DATA = 2,
        MVOTA_CMD_FW_VERIFY = 3,
        MVOTA_CMD_FW_RESET = 4,
        MVOTA_CMD_MAX = 5
    };
    typedef uint8_t eMvotaCommand;

    /* Reply statuses (one byte). */
    enum
    {
        MVOTA_STATUS_SUCCESS = 0,
        MVOTA_STATUS_CRC_ERROR = 1,
        MVOTA_STATUS_INVALID_HEADER_INFO = 2,
        MVOTA_STATUS_INVALID_PKT_LENGTH = 3,
        MVOTA_STATUS_INSUFFICIENT_BUFFER = 4,
        MVOTA_STATUS_INSUFFICIENT_FLASH = 5,
        MVOTA_STATUS_UNKNOWN_ERROR = 6,
        MVOTA_STATUS_FLASH_WRITE_ERROR = 7,
        MVOTA_STATUS_MAX = 8
    };
    typedef uint8_t eMvotaStatus;

    /* Transfer state (one byte). */
    enum
    {
        MVOTA_STATE_INIT = 0,
        MVOTA_STATE_GETTING_FW = 1
    };
    typedef uint8_t eMvotaState;

/* Packet body (payload and CRC) reassembly buffer. */
#define MVOTA_PACKET_SIZE 528u
/* Length field, command, CRC. */
#define MVOTA_LENGTH_SIZE 2u
#define MVOTA_CMD_SIZE 1u
#define MVOTA_CRC_SIZE 4u
#define MVOTA_PREFIX_SIZE (MVOTA_LENGTH_SIZE + MVOTA_CMD_SIZE)

/* Header payload: 12 LE32 words; the last is not read. */
#define MVOTA_HEADER_SIZE 48u
#define MVOTA_HEADER_MIN_SIZE 44u

/* Where the images go. */
#define MVOTA_APP_START_ADDR 0x00008000u
#define MVOTA_STORAGE_ADDR 0x00030000u
#define MVOTA_STORAGE_MAX_LEN 0x000D0000u
/* The security information: an ECDSA P-256 signature, r then s. */
#define MVOTA_SEC_INFO_LEN 64u
/* The largest image: it must end below the storage area. */
#define MVOTA_IMAGE_MAX_LEN (MVOTA_STORAGE_ADDR - MVOTA_APP_START_ADDR)

/* Time from a RESET command to the link's close, and from there to the
 * chip reset (which also waits another 10 ms). */
#define MVOTA_DISCONNECT_DELAY_MS 500u
#define MVOTA_RESET_DELAY_MS 200u
#define MVOTA_RESET_WAIT_MS 10u

/* Connections the server keeps an entry for (ids 1..MVOTAS_MAX_CONN). */
#define MVOTAS_MAX_CONN 8u

    /* Payload of MVOTA_CMD_FW_HEADER. */
    typedef struct
    {
        uint32_t encrypted;   /* stored, not acted on */
        uint32_t fwStartAddr; /* link address of the new image */
        uint32_t fwLength;    /* bytes sent: security information + image */
        uint32_t fwCrc;       /* the bootloader's CRC over the fwLength stored bytes */
        uint32_t secInfoLen;  /* bytes of security information at the start */
        uint32_t resvd1;
        uint32_t resvd2;
        uint32_t resvd3;
        uint32_t version;     /* image version (resume rule) */
        uint32_t fwDataType;  /* non-zero sets the descriptor's data-type option */
        uint32_t storageType; /* 0: internal flash (the only one taken) */
        uint32_t resvd4;
    } mvotaHeaderInfo_t;

    /* Reassembly of one packet. */
    typedef struct
    {
        uint16_t offset; /* body bytes received */
        uint16_t len;    /* length field; 0 while no packet is started */
        eMvotaCommand type;
        uint8_t data[MVOTA_PACKET_SIZE];
    } mvotaPacket_t;

    /* Where the new image goes. */
    typedef struct
    {
        uint32_t addr;   /* start of the storage area once a header is taken, else 0 */
        uint32_t offset; /* image bytes accepted so far */
    } mvotasNewFwFlashInfo_t;

/* One flash page collected before it is written. */
#define MVOTAS_PAGE_SIZE 8192u
    typedef struct
    {
        uint8_t writeBuffer[MVOTAS_PAGE_SIZE];
        uint16_t bufferIndex;
    } mvotasFlashOp_t;

    /* Per connection: in use (link_table.h) from mvotas_start, when the peer
     * subscribed to Tx, to mvotas_stop or the close. */
    typedef struct
    {
        dmConnId_t connId; /* the link's id while the entry is in use */
    } mvotasConn_t;

    /* Server configuration. */
    typedef struct
    {
        uint32_t reserved;
    } MvotasCfg_t;

    /*
     * Resets the server: every connection entry free, state INIT, both timers
     * bound to handlerId (their message events come with mvotas_start).
     */
    void mvotas_init(wsfHandlerId_t handlerId, MvotasCfg_t *pCfg);

    /*
     * Serves connection connId (1..8; other ids are ignored): replies go to it,
     * its Rx writes are taken. resetTimerEvt and disconnectTimerEvt are the
     * message events of the two timers, which the application hands back to
     * mvotas_proc_msg. Call it only for a bonded peer on an encrypted link.
     */
    void mvotas_start(dmConnId_t connId, uint8_t resetTimerEvt, uint8_t disconnectTimerEvt,
                      uint8_t mvotaCccIdx);

    /* Stops serving connId; the transfer state stays. */
    void mvotas_stop(dmConnId_t connId);

    /* The link closed: its entry is freed and a half-received packet dropped;
     * the transfer stays, so the same header resumes it on a new link. */
    void mvotas_conn_close(dmConnId_t connId);

    /* DM_CONN_OPEN_IND, DM_CONN_UPDATE_IND and the two timers' messages. */
    void mvotas_proc_msg(wsfMsgHdr_t *pMsg);

    /* Write callback of Rx (SvcMvotasCbackRegister); returns 0. */
    uint8_t mvotas_write_cback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                               uint16_t offset, uint16_t len, uint8_t *pValue, attsAttr_t *pAttr);

    /* Power-on state of the server. */
    void MvotasResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MVOTAS_API_H */
