/*
 * The vendor's 128-bit UUIDs, shared by the vendor services and the
 * clients that look for them: the base 00002760-08C2-11E1-9073-0E8AC72EXXXX
 * with a 16-bit value in place of XXXX, in the little-endian byte order of
 * attribute values (the 16-bit value first).
 */
#ifndef SVC_MV_UUID_H
#define SVC_MV_UUID_H

/* The 16 bytes of the vendor UUID with the 16-bit value `part`, as an
 * initialiser list. */
#define MV_UUID_BYTES(part)                                                                        \
    (uint8_t)((part)&0xFFu), (uint8_t)(((part) >> 8) & 0xFFu), 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90, \
        0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00

#endif /* SVC_MV_UUID_H */
