/* The packet layer's and the CRC utility's headers compile as C, with the
 * one-byte codes and the record layout the profiles rely on. */
#include "crc32.h"
#include "mvdtp_common.h"

_Static_assert(sizeof(eMvdtpStatus_t) == 1, "status is one byte");
_Static_assert(sizeof(eMvdtpPktType_t) == 1, "packet type is one byte");
_Static_assert(sizeof(eMvdtpState_t) == 1, "state is one byte");
_Static_assert(sizeof(eMvdtpControl_t) == 1, "control code is one byte");
_Static_assert(sizeof(mvdtpPktHeader_t) == 2, "header is one 16-bit group");
_Static_assert(MVDTP_PKT_BUF_SIZE == 2056, "2048 payload bytes and 8 more");
_Static_assert(MVDTP_REPLY_MAX_DATA == 11, "an ACK fits the 20-byte ack buffer");

uint32_t mvdtpCHeaderCheck(void);

uint32_t mvdtpCHeaderCheck(void)
{
    static const uint8_t check[] = "123456789";
    mvdtpPacket_t pkt = {0};
    resetPkt(&pkt);
    return CalcCrc32(CRC32_INIT_VALUE, 9, check) ^ pkt.len;
}
