// The commands of the HCI layer's reset sequence, in the order the layer
// sends them: the one list every test checks a controller's log against.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "test_bytes.hpp"

namespace testsupport::hci_reset_sequence
{

using Opcodes = std::vector<uint16_t>;

// Always, from HCI Reset to the controller's LE features.
inline const Opcodes kHead = {
    0x0C03, // Reset
    0x0C01, // Set Event Mask
    0x2001, // LE Set Event Mask
    0x0C63, // Set Event Mask Page 2
    0x1009, // Read BD_ADDR
    0x2002, // LE Read Buffer Size
    0x201C, // LE Read Supported States
    0x200F, // LE Read White List Size
    0x2003, // LE Read Local Supported Features
};
// When the controller has link-layer privacy.
inline const Opcodes kPrivacy = {0x202A}; // LE Read Resolving List Size
// When the controller has the data length extension.
inline const Opcodes kDataLength = {
    0x202F, // LE Read Maximum Data Length
    0x2024, // LE Write Suggested Default Data Length
};
// Always last.
inline const Opcodes kRands = {0x2018, 0x2018, 0x2018, 0x2018}; // LE Rand

inline Opcodes join(std::initializer_list<Opcodes> parts)
{
    return joined(parts);
}

// The sequence's head up to and including `last`: what a controller saw
// when it fell silent after answering the command before `last`.
inline Opcodes headThrough(uint16_t last)
{
    Opcodes out;
    for (uint16_t op : kHead)
    {
        out.push_back(op);
        if (op == last)
        {
            break;
        }
    }
    return out;
}

// The whole sequence for a controller with or without each optional feature.
inline Opcodes fullSequence(bool privacy, bool dataLength)
{
    return join(
        {kHead, privacy ? kPrivacy : Opcodes{}, dataLength ? kDataLength : Opcodes{}, kRands});
}

} // namespace testsupport::hci_reset_sequence
