// MVOTA update server (see mvotas_api.h).
//
// Design choices:
// - Outside bytes (Rx writes, packet payloads) are read through the
//   checked byte reader (byte_stream.h); nothing is read past what arrived.
// - A packet is reassembled (prof_packet.h, as the transfer protocol's
//   are) into one 528-byte body buffer; a first fragment whose length field
//   could never fit (or leaves no room for the CRC) is answered at once and
//   dropped. Every error ends the packet being reassembled (a fragment that
//   overflows the buffer too), so the next write starts a new one.
// - The storage is erased once, at the header; image data is collected into
//   one 8 KB page buffer and programmed a page at a time into the erased
//   pages, each page read back and compared. A page that fails takes the
//   packet's bytes back out of the buffer, so the phone can send the packet
//   again; that page is erased before it is programmed again.
// - The storage's place does not depend on the image record at 0x6000,
//   which a power loss while the flag page is rewritten can erase: without
//   a valid record the running image is the one the bootloader then boots,
//   at the application base and below the storage area.
// - The descriptor that hands the image to the bootloader is written only
//   after the CRC and the signature held, read back before VERIFY is
//   answered, and withdrawn as soon as a new transfer starts. RESET acts only
//   after such a VERIFY.
// - Flash is reached through g_pFlash (the guarded page operations) except
//   the flag page, which the bootloader shares and which only
//   writeDescriptor()/withdrawDescriptor() touch.
#include "mvotas_api.h"

#include <cstring>

#include "byte_stream.h"
#include "hw/hw_reg.h"
#include "link_table.h"
#include "mv_bootloader.h"
#include "mv_hal_reset.h"
#include "mv_multiboot.h"
#include "mv_util_delay.h"
#include "mvotas_image_check.h"
#include "prof_packet.h"
#include "svc_mvotas.h"

namespace
{

// Flash read-backs and checks go in blocks of one packet body.
constexpr uint32_t kReadBlock = MVOTA_PACKET_SIZE;
constexpr uint16_t kReplyBufLen = 20;
constexpr uint32_t kStoragePages = MVOTA_STORAGE_MAX_LEN / MVOTAS_PAGE_SIZE;
static_assert(MVOTA_CRC_SIZE == PROF_PACKET_CRC_SIZE, "the packet ends in the CRC-32");

struct MvotasCb
{
    mvotasConn_t conn[MVOTAS_MAX_CONN];
    bool_t txReady;
    wsfHandlerId_t appHandlerId;
    MvotasCfg_t cfg;
    eMvotaState state;
    mvotaHeaderInfo_t fwHeader;
    mvotaPacket_t pkt;
    mvotasNewFwFlashInfo_t newFwFlashInfo;
    wsfTimer_t resetTimer;
    wsfTimer_t disconnectTimer;
    // A passed VERIFY wrote a descriptor that is still in place.
    bool_t verified;
    // Storage pages (one bit each, from the storage start) erased for the
    // current image and not programmed since.
    uint8_t erasedPages[(kStoragePages + 7u) / 8u];
};

MvotasCb mvotasCb;
mvotasFlashOp_t mvotasFlashOp;
uint32_t mvotasReadBack[kReadBlock / 4];

void resetPkt()
{
    mvotasCb.pkt.offset = 0;
    mvotasCb.pkt.len = 0;
    mvotasCb.pkt.type = MVOTA_CMD_UNKNOWN;
}

void mvotas_reply_to_client(eMvotaCommand cmd, eMvotaStatus status, const uint8_t *pData,
                            uint8_t len)
{
    uint8_t buf[kReplyBufLen] = {};
    ByteWriter out(buf, sizeof(buf));
    out.u16(static_cast<uint16_t>(len + 1u)); // never above 17
    out.u8(cmd);
    out.u8(status);
    out.bytes(pData, len);
    if (const mvotasConn_t *c = linkFirstOpen(mvotasCb.conn))
    {
        AttsHandleValueNtf(c->connId, MVOTAS_TX_HDL, static_cast<uint16_t>(out.len()), buf);
    }
}

void reply(eMvotaCommand cmd, eMvotaStatus status)
{
    mvotas_reply_to_client(cmd, status, nullptr, 0);
}

// Header and data replies carry the image bytes accepted so far.
void replyWithOffset(eMvotaCommand cmd, eMvotaStatus status)
{
    uint8_t offset[4];
    ByteWriter(offset, sizeof(offset)).u32(mvotasCb.newFwFlashInfo.offset);
    mvotas_reply_to_client(cmd, status, offset, sizeof(offset));
}

bool flashEnable()
{
    return g_pFlash->flash_enable == nullptr || g_pFlash->flash_enable() == 0;
}

void flashDisable()
{
    if (g_pFlash->flash_disable != nullptr)
    {
        g_pFlash->flash_disable();
    }
}

int flashRead(void *pDest, uint32_t flashAddr, uint32_t len)
{
    return g_pFlash->flash_read_page(
        reinterpret_cast<uintptr_t>(pDest),
        reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(flashAddr)), len);
}

// ---- Descriptor on the flag page ----

// The pointer word names no descriptor once it is programmed to 0, which
// needs no erase and so cannot lose the image record beside it.
bool withdrawDescriptor()
{
    if (hw_flash_read32(MV_BOOTLOADER_OTA_POINTER) != MV_BOOTLOADER_OTA_DESCRIPTOR)
    {
        return true;
    }
    return mv_bootloader_program_flash_word(MV_BOOTLOADER_OTA_POINTER, 0u) == 0 &&
           hw_flash_read32(MV_BOOTLOADER_OTA_POINTER) == 0;
}

bool writeDescriptor()
{
    const mvotaHeaderInfo_t &h = mvotasCb.fwHeader;
    uint8_t *page = mvotasFlashOp.writeBuffer;
    hw_flash_read(MV_BOOTLOADER_FLAG_PAGE, page, MVOTAS_PAGE_SIZE);

    const mv_multiboot_ota_t ota = {
        MV_MULTIBOOT_OTA_MAGIC,
        h.fwStartAddr,
        h.fwLength - h.secInfoLen,
        h.fwCrc,
        h.secInfoLen,
        h.fwDataType != 0 ? MV_MULTIBOOT_OTA_OPT_DATA_TYPE : 0u,
        mvotasCb.newFwFlashInfo.addr,
        mvotasCb.newFwFlashInfo.addr + h.secInfoLen,
        0u,
    };
    const uint32_t words[9] = {ota.magicNum,        ota.pui32LinkAddress, ota.ui32NumBytes,
                               ota.ui32ImageCrc,    ota.secInfoLen,       ota.ui32Options,
                               ota.pui32SecInfoPtr, ota.pui32ImageAddr,   0u};
    uint8_t *desc = page + (MV_BOOTLOADER_OTA_DESCRIPTOR - MV_BOOTLOADER_FLAG_PAGE);
    ByteWriter descOut(desc, 36);
    for (int i = 0; i < 8; i++)
    {
        descOut.u32(words[i]);
    }
    uint32_t crc = 0;
    mv_bootloader_partial_crc32(desc, 32, &crc);
    descOut.u32(crc);
    ByteWriter(page + (MV_BOOTLOADER_OTA_POINTER - MV_BOOTLOADER_FLAG_PAGE), 4)
        .u32(MV_BOOTLOADER_OTA_DESCRIPTOR);

    if (mv_bootloader_program_flash_page(MV_BOOTLOADER_FLAG_PAGE,
                                         reinterpret_cast<uint32_t *>(page), MVOTAS_PAGE_SIZE) != 0)
    {
        return false;
    }
    for (uint32_t at = 0; at < MVOTAS_PAGE_SIZE; at += kReadBlock)
    {
        const uint32_t n = MVOTAS_PAGE_SIZE - at < kReadBlock ? MVOTAS_PAGE_SIZE - at : kReadBlock;
        hw_flash_read(MV_BOOTLOADER_FLAG_PAGE + at, mvotasReadBack, n);
        if (std::memcmp(mvotasReadBack, page + at, n) != 0)
        {
            return false;
        }
    }
    return true;
}

// ---- Storage ----

// The bit of the storage page at `pageAddr`; false outside the storage.
bool erasedPageBit(uint32_t pageAddr, uint32_t &index)
{
    const uint32_t base = mvotasCb.newFwFlashInfo.addr;
    if (base == 0 || pageAddr < base || (pageAddr - base) % MVOTAS_PAGE_SIZE != 0)
    {
        return false;
    }
    index = (pageAddr - base) / MVOTAS_PAGE_SIZE;
    return index < kStoragePages;
}

void markPageErased(uint32_t pageAddr)
{
    uint32_t i = 0;
    if (erasedPageBit(pageAddr, i))
    {
        mvotasCb.erasedPages[i / 8u] =
            static_cast<uint8_t>(mvotasCb.erasedPages[i / 8u] | 1u << (i % 8u));
    }
}

// Whether the page is still erased since the header; it no longer counts as
// erased from here on, whatever the write that follows does.
bool takeErasedPage(uint32_t pageAddr)
{
    uint32_t i = 0;
    if (!erasedPageBit(pageAddr, i))
    {
        return false;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << (i % 8u));
    const bool erased = (mvotasCb.erasedPages[i / 8u] & bit) != 0;
    mvotasCb.erasedPages[i / 8u] = static_cast<uint8_t>(mvotasCb.erasedPages[i / 8u] & ~bit);
    return erased;
}

// Erases a sector and notes the storage pages it holds as erased.
bool eraseSector(uint32_t at)
{
    if (g_pFlash->flash_erase_sector(at) != 0)
    {
        return false;
    }
    const uint32_t sector = g_pFlash->flashSectorSize;
    if (sector % MVOTAS_PAGE_SIZE == 0 && at % sector == 0)
    {
        for (uint32_t page = at; page - at < sector; page += MVOTAS_PAGE_SIZE)
        {
            markPageErased(page);
        }
    }
    return true;
}

// Writes the page buffer at `dest`: programmed alone into a page erased for
// this image, else erased and programmed.
int writePage(uint32_t dest)
{
    auto *src = reinterpret_cast<uint32_t *>(mvotasFlashOp.writeBuffer);
    if (takeErasedPage(dest) && g_pFlash->flash_program_page != nullptr)
    {
        return g_pFlash->flash_program_page(dest, src, MVOTAS_PAGE_SIZE);
    }
    return g_pFlash->flash_write_page(dest, src, MVOTAS_PAGE_SIZE);
}

// What storage preparation refuses before anything is erased.
bool storageRefused(const mvotaHeaderInfo_t &h)
{
    return h.storageType != 0 || h.fwLength > MVOTA_STORAGE_MAX_LEN;
}

// The image the device takes: signed, linked at 0x8000, ending below the
// storage area.
bool headerValid(const mvotaHeaderInfo_t &h)
{
    return h.secInfoLen == MVOTA_SEC_INFO_LEN && h.fwStartAddr == MVOTA_APP_START_ADDR &&
           h.fwLength > h.secInfoLen && h.fwLength - h.secInfoLen <= MVOTA_IMAGE_MAX_LEN;
}

bool setFwAddr()
{
    mvotasNewFwFlashInfo_t &info = mvotasCb.newFwFlashInfo;
    info.addr = 0;
    info.offset = 0;
    std::memset(mvotasCb.erasedPages, 0, sizeof(mvotasCb.erasedPages));
    if (storageRefused(mvotasCb.fwHeader))
    {
        return false;
    }
    // The running image, as its record describes it. Without a valid record
    // (the flag page erased, or half programmed, by a power loss) the
    // bootloader boots the image at the application base, which its link
    // keeps below the storage area.
    uint32_t link = 0;
    uint32_t length = 0;
    if (!mv_multiboot_get_main_image_info(&link, &length))
    {
        link = MVOTA_APP_START_ADDR;
        length = MVOTA_IMAGE_MAX_LEN;
    }
    length = (length + MVOTAS_PAGE_SIZE - 1u) / MVOTAS_PAGE_SIZE * MVOTAS_PAGE_SIZE;
    if (link < 0x100000u && static_cast<uint64_t>(link) + length > MVOTA_STORAGE_ADDR)
    {
        return false;
    }
    g_pFlash = &g_intFlash;
    info.addr = MVOTA_STORAGE_ADDR;
    if (g_pFlash->flash_init != nullptr && g_pFlash->flash_init() != 0)
    {
        return false;
    }
    if (!flashEnable())
    {
        return false;
    }
    bool erased = true;
    uint32_t at = info.addr;
    uint32_t remaining = mvotasCb.fwHeader.fwLength;
    for (;;)
    {
        if (!eraseSector(at))
        {
            erased = false;
            break;
        }
        if (remaining <= g_pFlash->flashSectorSize)
        {
            break;
        }
        remaining -= g_pFlash->flashSectorSize;
        at += g_pFlash->flashSectorSize;
    }
    flashDisable();
    return erased;
}

// Compares the first `len` bytes of the page buffer with flash at `addr`.
bool readBackMatches(uint32_t addr, uint32_t len)
{
    for (uint32_t at = 0; at < len; at += kReadBlock)
    {
        const uint32_t n = len - at < kReadBlock ? len - at : kReadBlock;
        if (flashRead(mvotasReadBack, addr + at, n) != 0 ||
            std::memcmp(mvotasReadBack, mvotasFlashOp.writeBuffer + at, n) != 0)
        {
            return false;
        }
    }
    return true;
}

bool mvotas_write2flash(uint32_t len, const uint8_t *buf, uint32_t addr, bool lastPktFlag)
{
    mvotasFlashOp_t &op = mvotasFlashOp;
    const uint32_t pageStart = addr - op.bufferIndex;
    if (pageStart < mvotasCb.newFwFlashInfo.addr || pageStart % MVOTAS_PAGE_SIZE != 0)
    {
        return false;
    }
    if (!flashEnable())
    {
        return false;
    }
    const uint16_t startIndex = op.bufferIndex;
    uint32_t pages = 0;
    bool ok = true;
    while (len > 0)
    {
        const uint32_t room = MVOTAS_PAGE_SIZE - op.bufferIndex;
        const uint32_t n = len < room ? len : room;
        std::memcpy(op.writeBuffer + op.bufferIndex, buf, n);
        op.bufferIndex = static_cast<uint16_t>(op.bufferIndex + n);
        buf += n;
        len -= n;
        if (op.bufferIndex == MVOTAS_PAGE_SIZE || lastPktFlag)
        {
            const uint32_t dest = pageStart + MVOTAS_PAGE_SIZE * pages;
            if (writePage(dest) != 0 || !readBackMatches(dest, op.bufferIndex))
            {
                ok = false;
                break;
            }
            op.bufferIndex = 0;
            pages++;
        }
    }
    if (!ok)
    {
        // Back to where the packet started. A page this packet completed is
        // in flash (and was read back equal); its first bytes come back from
        // there, since the buffer has been refilled since.
        op.bufferIndex = startIndex;
        if (pages > 0 && startIndex > 0)
        {
            (void)flashRead(op.writeBuffer, pageStart, startIndex);
        }
    }
    flashDisable();
    return ok;
}

// The stored data's CRC and the image's signature, read back from flash.
bool verifyFirmware()
{
    const mvotaHeaderInfo_t &h = mvotasCb.fwHeader;
    const uint32_t base = mvotasCb.newFwFlashInfo.addr;
    if (!headerValid(h) || base == 0)
    {
        return false;
    }
    if (!flashEnable())
    {
        return false;
    }
    uint8_t signature[MVOTAS_SIGNATURE_LEN];
    mvotasImageCheckStart(h.fwStartAddr, h.fwLength - h.secInfoLen, h.version, h.fwDataType);
    const auto *block = reinterpret_cast<const uint8_t *>(mvotasReadBack);
    uint32_t crc = 0;
    bool read = true;
    for (uint32_t at = 0; at < h.fwLength && read; at += kReadBlock)
    {
        const uint32_t n = h.fwLength - at < kReadBlock ? h.fwLength - at : kReadBlock;
        read = flashRead(mvotasReadBack, base + at, n) == 0;
        mv_bootloader_partial_crc32(block, n, &crc);
        if (at == 0)
        {
            std::memcpy(signature, block, MVOTAS_SIGNATURE_LEN);
            mvotasImageCheckUpdate(block + MVOTAS_SIGNATURE_LEN, n - MVOTAS_SIGNATURE_LEN);
        }
        else
        {
            mvotasImageCheckUpdate(block, n);
        }
    }
    flashDisable();
    const bool authentic = mvotasImageCheckFinish(signature);
    return read && crc == h.fwCrc && authentic;
}

// ---- Commands ----

void headerCmd(ByteReader &in)
{
    if (in.left() < MVOTA_HEADER_MIN_SIZE)
    {
        reply(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INVALID_HEADER_INFO);
        return;
    }
    mvotaHeaderInfo_t h = {};
    uint32_t *fields[] = {&h.encrypted,  &h.fwStartAddr, &h.fwLength,   &h.fwCrc,
                          &h.secInfoLen, &h.resvd1,      &h.resvd2,     &h.resvd3,
                          &h.version,    &h.fwDataType,  &h.storageType};
    for (uint32_t *f : fields)
    {
        *f = in.u32();
    }
    mvotasCb.verified = FALSE;

    if (storageRefused(h))
    {
        mvotasCb.fwHeader = h;
        mvotasCb.newFwFlashInfo = {};
        mvotasCb.state = MVOTA_STATE_INIT;
        reply(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INSUFFICIENT_FLASH);
        return;
    }
    if (!headerValid(h))
    {
        reply(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INVALID_HEADER_INFO);
        return;
    }
    const mvotaHeaderInfo_t &kept = mvotasCb.fwHeader;
    const bool resume = mvotasCb.state == MVOTA_STATE_GETTING_FW && h.version == kept.version &&
                        h.fwCrc == kept.fwCrc && h.fwLength == kept.fwLength;
    mvotasCb.fwHeader = h;
    if (!resume)
    {
        mvotasFlashOp.bufferIndex = 0;
        if (!withdrawDescriptor() || !setFwAddr())
        {
            mvotasCb.state = MVOTA_STATE_INIT;
            reply(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INSUFFICIENT_FLASH);
            return;
        }
        mvotasCb.state = MVOTA_STATE_GETTING_FW;
    }
    replyWithOffset(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_SUCCESS);
}

void dataCmd(ByteReader &in)
{
    mvotasNewFwFlashInfo_t &info = mvotasCb.newFwFlashInfo;
    const uint32_t len = in.left();
    if (mvotasCb.state != MVOTA_STATE_GETTING_FW)
    {
        replyWithOffset(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_HEADER_INFO);
        return;
    }
    if (len > mvotasCb.fwHeader.fwLength - info.offset)
    {
        replyWithOffset(MVOTA_CMD_FW_DATA, MVOTA_STATUS_INVALID_PKT_LENGTH);
        return;
    }
    const bool last = info.offset + len == mvotasCb.fwHeader.fwLength;
    if (!mvotas_write2flash(len, in.rest(), info.addr + info.offset, last))
    {
        replyWithOffset(MVOTA_CMD_FW_DATA, MVOTA_STATUS_FLASH_WRITE_ERROR);
        return;
    }
    info.offset += len;
    replyWithOffset(MVOTA_CMD_FW_DATA, MVOTA_STATUS_SUCCESS);
}

void verifyCmd()
{
    mvotasCb.verified = FALSE;
    if (!verifyFirmware())
    {
        reply(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_CRC_ERROR);
    }
    else if (!writeDescriptor())
    {
        reply(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_FLASH_WRITE_ERROR);
    }
    else
    {
        mvotasCb.verified = TRUE;
        reply(MVOTA_CMD_FW_VERIFY, MVOTA_STATUS_SUCCESS);
    }
    if (g_pFlash->flash_deinit != nullptr)
    {
        g_pFlash->flash_deinit();
    }
    mvotasCb.state = MVOTA_STATE_INIT;
    g_pFlash = &g_intFlash;
}

void resetCmd()
{
    if (!mvotasCb.verified)
    {
        reply(MVOTA_CMD_FW_RESET, MVOTA_STATUS_UNKNOWN_ERROR);
        return;
    }
    reply(MVOTA_CMD_FW_RESET, MVOTA_STATUS_SUCCESS);
    WsfTimerStartMs(&mvotasCb.disconnectTimer, MVOTA_DISCONNECT_DELAY_MS);
}

void mvotas_packet_handler(eMvotaCommand cmd, uint16_t len, const uint8_t *buf)
{
    ByteReader in(buf, len);
    switch (cmd)
    {
        case MVOTA_CMD_FW_HEADER:
            headerCmd(in);
            break;
        case MVOTA_CMD_FW_DATA:
            dataCmd(in);
            break;
        case MVOTA_CMD_FW_VERIFY:
            verifyCmd();
            break;
        case MVOTA_CMD_FW_RESET:
            resetCmd();
            break;
        default:
            break;
    }
}

} // namespace

extern "C" void mvotas_init(wsfHandlerId_t handlerId, MvotasCfg_t *pCfg)
{
    std::memset(&mvotasCb, 0, sizeof(mvotasCb));
    mvotasCb.appHandlerId = handlerId;
    if (pCfg != nullptr)
    {
        mvotasCb.cfg = *pCfg;
    }
    mvotasCb.txReady = FALSE;
    mvotasCb.state = MVOTA_STATE_INIT;
    mvotasCb.resetTimer.handlerId = handlerId;
    mvotasCb.disconnectTimer.handlerId = handlerId;
    mvotasFlashOp.bufferIndex = 0;
}

extern "C" void mvotas_start(dmConnId_t connId, uint8_t resetTimerEvt, uint8_t disconnectTimerEvt,
                             uint8_t mvotaCccIdx)
{
    (void)mvotaCccIdx;
    if (linkOpen(mvotasCb.conn, connId) == nullptr)
    {
        return;
    }
    mvotasCb.resetTimer.msg.event = resetTimerEvt;
    mvotasCb.disconnectTimer.msg.event = disconnectTimerEvt;
}

extern "C" void mvotas_stop(dmConnId_t connId)
{
    linkClose(linkFind(mvotasCb.conn, connId));
}

extern "C" void mvotas_conn_close(dmConnId_t connId)
{
    mvotas_stop(connId);
    resetPkt();
}

extern "C" void mvotas_proc_msg(wsfMsgHdr_t *pMsg)
{
    if (pMsg->event == DM_CONN_OPEN_IND)
    {
        mvotasCb.txReady = TRUE;
    }
    else if (pMsg->event == DM_CONN_UPDATE_IND)
    {
        // Nothing depends on the connection parameters.
    }
    else if (pMsg->event == mvotasCb.resetTimer.msg.event && pMsg->event != 0)
    {
        mv_util_delay_ms(MVOTA_RESET_WAIT_MS);
        mv_hal_reset_poi();
    }
    else if (pMsg->event == mvotasCb.disconnectTimer.msg.event && pMsg->event != 0)
    {
        if (const mvotasConn_t *c = linkFirstOpen(mvotasCb.conn))
        {
            DmConnClose(DM_CLIENT_ID_APP, c->connId, HCI_ERR_REMOTE_TERMINATED);
        }
        WsfTimerStartMs(&mvotasCb.resetTimer, MVOTA_RESET_DELAY_MS);
    }
}

extern "C" uint8_t mvotas_write_cback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                                      uint16_t offset, uint16_t len, uint8_t *pValue,
                                      attsAttr_t *pAttr)
{
    (void)handle;
    (void)operation;
    (void)offset;
    (void)pAttr;
    // Only a connection the application started (a bonded peer on an
    // encrypted link) may drive an update.
    if (linkFind(mvotasCb.conn, connId) == nullptr)
    {
        return ATT_SUCCESS;
    }

    mvotaPacket_t &pkt = mvotasCb.pkt;
    ByteReader in(pValue, len);
    if (pkt.len == 0)
    {
        if (len < MVOTA_PREFIX_SIZE)
        {
            reply(MVOTA_CMD_FW_HEADER, MVOTA_STATUS_INVALID_PKT_LENGTH);
            return ATT_SUCCESS;
        }
        const uint16_t lengthField = in.u16();
        const eMvotaCommand type = in.u8();
        if (lengthField < MVOTA_PREFIX_SIZE)
        {
            return ATT_SUCCESS;
        }
        // No room for the CRC, or more than the body buffer could ever hold.
        if (!ProfPacketLengthOk(lengthField) || lengthField > MVOTA_PACKET_SIZE)
        {
            reply(type, MVOTA_STATUS_INVALID_PKT_LENGTH);
            resetPkt();
            return ATT_SUCCESS;
        }
        pkt.len = lengthField;
        pkt.type = type;
        pkt.offset = 0;
    }
    switch (ProfPacketAdd(pkt.data, sizeof(pkt.data), pkt.len, pkt.offset, in.rest(), in.left()))
    {
        case ProfPacketRx::More:
            return ATT_SUCCESS;
        case ProfPacketRx::Overflow:
            // The packet is lost: what comes next starts a new one.
            reply(pkt.type, MVOTA_STATUS_INSUFFICIENT_BUFFER);
            break;
        case ProfPacketRx::CrcError:
            reply(pkt.type, MVOTA_STATUS_CRC_ERROR);
            break;
        case ProfPacketRx::Done:
            mvotas_packet_handler(pkt.type, static_cast<uint16_t>(pkt.len - MVOTA_CRC_SIZE),
                                  pkt.data);
            break;
    }
    resetPkt();
    return ATT_SUCCESS;
}

extern "C" void MvotasResetState(void)
{
    std::memset(&mvotasCb, 0, sizeof(mvotasCb));
    std::memset(&mvotasFlashOp, 0, sizeof(mvotasFlashOp));
}
