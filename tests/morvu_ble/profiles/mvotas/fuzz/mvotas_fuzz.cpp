// Fuzz target of the MVOTA update server: any sequence of Rx writes a peer
// can make, with link losses and restarts between them, on a device whose
// flag page describes a running image at 0x8000.
//
// Input: a sequence of records, each a length byte n and then:
//   n < 0xF0:  an Rx write of the next n bytes, cut short by the input's end
//              (a packet of up to 531 bytes takes three);
//   n = 0xF0:  the link closes and the connection is started again;
//   n = 0xF1:  the server stops serving the connection (notifications off);
//   n = 0xF2:  the server serves it again;
//   n = 0xF3:  a write of the 8 bytes after the next on the connection id
//              that next byte names (0..255).
// A write is copied into a heap block of exactly its length, so the
// address sanitizer sees any read past it. Replies are checked in the
// stand-in notification (length, command, status, at most 4 data bytes).
#include <cstdint>
#include <cstring>
#include <memory>

#include "mv_bootloader.h"
#include "mv_multiboot.h"
#include "mvotas_api.h"
#include "mvotas_fuzz_stubs.h"
#include "test_bytes.hpp"

namespace
{

constexpr dmConnId_t kConn = 1;


// The image record of a 64 KB image at 0x8000.
void flashRunningImage()
{
    uint8_t record[36] = {};
    testsupport::set32(record, 0x8000);
    testsupport::set32(record + 4, 0x10000);
    uint32_t crc = 0;
    mv_bootloader_partial_crc32(record, 32, &crc);
    testsupport::set32(record + 32, crc);
    mvotasFuzzLoadFlash(0x6000, record, sizeof(record));
}

void write(dmConnId_t connId, const uint8_t *data, size_t len)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[len == 0 ? 1 : len]);
    if (len != 0)
    {
        std::memcpy(copy.get(), data, len);
    }
    mvotas_write_cback(connId, 0x0302, 0x52, 0, static_cast<uint16_t>(len), copy.get(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mvotasFuzzEraseFlash();
    flashRunningImage();
    MvotasResetState();
    mv_multiboot_reset_state();
    MvotasCfg_t cfg = {0};
    mvotas_init(7, &cfg);
    mvotas_start(kConn, 160, 161, 1);

    size_t at = 0;
    while (at < size)
    {
        const uint8_t n = data[at++];
        if (n == 0xF0)
        {
            mvotas_conn_close(kConn);
            mvotas_start(kConn, 160, 161, 1);
        }
        else if (n == 0xF1)
        {
            mvotas_stop(kConn);
        }
        else if (n == 0xF2)
        {
            mvotas_start(kConn, 160, 161, 1);
        }
        else if (n == 0xF3 && at < size)
        {
            const dmConnId_t id = data[at++];
            write(id, data + at, size - at < 8 ? size - at : 8);
            at += size - at < 8 ? size - at : 8;
        }
        else if (n < 0xF0)
        {
            const size_t len = size - at < n ? size - at : n;
            write(kConn, data + at, len);
            at += len;
        }
    }
    return 0;
}
