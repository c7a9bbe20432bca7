/*
 * CRC-32 of IEEE 802.3 / ISO-HDLC (reflected polynomial 0xEDB88320), the
 * checksum the vendor transfer and update protocols carry over their
 * payloads.
 *
 * CalcCrc32() starts from crcInit, runs over the bytes and returns the
 * result inverted. Called with 0xFFFFFFFF it gives the standard CRC-32 of the
 * buffer (0x00000000 for no bytes, 0xCBF43926 for "123456789"). A CRC over
 * data in several pieces continues with the inverse of the previous result:
 * CalcCrc32(~CalcCrc32(0xFFFFFFFF, n1, p1), n2, p2) is the CRC of both pieces.
 */
#ifndef CRC32_H
#define CRC32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Initial value of a standard CRC-32. */
#define CRC32_INIT_VALUE 0xFFFFFFFFu

uint32_t CalcCrc32(uint32_t crcInit, uint32_t len, const uint8_t *pBuf);

#ifdef __cplusplus
}
#endif

#endif /* CRC32_H */
