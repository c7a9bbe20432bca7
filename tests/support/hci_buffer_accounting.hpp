// Pool accounting of the HCI layer's tests and fuzz targets: at the end of a
// case, once what the layer legitimately holds is freed, every pool buffer
// must be back exactly once (leaks and double frees both show).
#pragma once

namespace testsupport
{

// Buffers free in the pool table now, every pool counted: takes them all
// and gives them back.
unsigned freePoolBuffers();

// Frees what the HCI layer and the host stack hold between packets: the
// queues of received packets, commands, host ACL data, security requests
// and the scheduler's messages, the packet being framed, and each
// connection's fragment and reassembly buffers.
void freeHciLayerHoldings();

} // namespace testsupport
