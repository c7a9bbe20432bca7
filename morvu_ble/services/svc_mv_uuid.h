/*
 * The vendor base UUID of the MVDTP and MVOTA services,
 * 00002760-08C2-11E1-9073-0E8AC72EXXXX: a 16-bit suffix (XXXX) in the
 * last two bytes. Attribute values hold it little-endian, the suffix first.
 */
#ifndef SVC_MV_UUID_H
#define SVC_MV_UUID_H

/* The 16 bytes of a vendor UUID, little-endian, as an initialiser list. */
#define MV_VENDOR_UUID_BYTES(suffix)                                                               \
    (uint8_t)((suffix)&0xFFu), (uint8_t)(((suffix) >> 8) & 0xFFu), 0x2E, 0xC7, 0x8A, 0x0E, 0x73,   \
        0x90, 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00

#endif /* SVC_MV_UUID_H */
