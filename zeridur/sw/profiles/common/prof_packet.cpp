// Fragment reassembly with the length field and the CRC-32 (see
// prof_packet.h).
#include "prof_packet.h"

#include <cstring>

#include "byte_stream.h"
#include "crc32.h"

ProfPacketRx ProfPacketAdd(uint8_t *pData, uint32_t capacity, uint16_t len, uint16_t &offset,
                           const uint8_t *pBody, uint32_t bodyLen)
{
    // The check comes before the copy, so an Overflow leaves both the buffer and offset as they
    // were.
    if (offset + bodyLen > capacity)
    {
        return ProfPacketRx::Overflow;
    }
    if (bodyLen != 0)
    {
        std::memcpy(pData + offset, pBody, bodyLen);
        offset = static_cast<uint16_t>(offset + bodyLen);
    }
    if (offset < len)
    {
        return ProfPacketRx::More;
    }
    // Requires len of at least 4 (ProfPacketLengthOk). For example, len 10 gives a 6-byte payload
    // with its CRC at bytes 6 to 9; stored bytes past len are ignored.
    const uint32_t payloadLen = len - PROF_PACKET_CRC_SIZE;
    const uint32_t received = ByteReader(pData + payloadLen, PROF_PACKET_CRC_SIZE).u32();
    return received == CalcCrc32(CRC32_INIT_VALUE, payloadLen, pData) ? ProfPacketRx::Done
                                                                       : ProfPacketRx::CrcError;
}
