/*
 * Reassembly of a packet that arrives in fragments, as the vendor transfer
 * and update protocols send theirs: the first fragment opens with a prefix
 * whose first field is the little-endian 16-bit length of what follows the
 * prefix (the payload and, at its end, the little-endian CRC-32 of the
 * payload); the body bytes come in that fragment after the prefix and in
 * the fragments after it.
 *
 * The protocol reads the prefix (its other fields are its own) and takes
 * the length field, which must at least hold the CRC (ProfPacketLengthOk);
 * then it hands each fragment's body to ProfPacketAdd until the packet is
 * done or refused.
 */
#ifndef PROF_PACKET_H
#define PROF_PACKET_H

#include <cstdint>

/* The CRC-32 at the end of the body. */
constexpr uint16_t PROF_PACKET_CRC_SIZE = 4u;

/* What a fragment did to the packet being collected. */
enum class ProfPacketRx
{
    More,     // stored; the packet is not complete yet
    Done,     // complete, its CRC matches: the payload is the body less the CRC
    Overflow, // the body would pass the end of the buffer: nothing stored
    CrcError, // complete, but the CRC does not match
};

/* A length field with room for the CRC. */
inline bool ProfPacketLengthOk(uint16_t lengthField)
{
    return lengthField >= PROF_PACKET_CRC_SIZE;
}

/*
 * Adds a fragment's body (bodyLen bytes) to the packet collected in pData
 * (capacity bytes), of which offset bytes are stored and whose length field
 * is len (ProfPacketLengthOk). offset moves on by what is stored. Bytes
 * beyond the length in the last fragment are stored and ignored.
 */
ProfPacketRx ProfPacketAdd(uint8_t *pData, uint32_t capacity, uint16_t len, uint16_t &offset,
                           const uint8_t *pBody, uint32_t bodyLen);

#endif /* PROF_PACKET_H */
