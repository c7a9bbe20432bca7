// Fuzz target of the accessory protocol's receive handler: any sequence of
// frames a phone can write to the RX characteristic, in either codec.
//
// Input: one byte of settings (bit 0 the codec, bit 1 push-to-talk), then
// frames, each a length byte and that many bytes. Each frame is handed over
// in a heap block of exactly its length, so the address sanitizer sees any
// read past what the phone wrote. What the accessory sends back, and its
// protocol state, are checked after every frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mv_app_KWD_AMA.h"
#include "vole_api.h"
#include "voles_api.h"

namespace
{

eVoleCodecType g_codec;
uint8_t g_addr[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};

void check(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}

} // namespace

// ---- What the glue calls around it ----

extern "C" void VoleBleSend(uint8_t *buf, uint32_t len)
{
    check(buf != nullptr);
    if (len == AMA_VERSION_EXCHANGE_LEN && buf[0] == 0xFE)
    {
        return;
    }
    // A control or voice frame: version 1, one length byte that tells the
    // rest, nothing beyond the frame record.
    check(len >= 3 && len <= 256);
    check(buf[0] == 0x10 && (buf[1] == 0x00 || buf[1] == 0x80));
    check(buf[2] == len - 3);
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < len; i++)
    {
        sink = static_cast<uint8_t>(sink + buf[i]);
    }
}

extern "C" void mvvoleStartSendVoiceData(void) {}
extern "C" void voles_prepare_speech(void) {}
extern "C" void voles_stop_voice_data(void) {}

extern "C" eVoleCodecType voles_get_codec_type(void)
{
    return g_codec;
}

extern "C" uint8_t *HciGetBdAddr(void)
{
    return g_addr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    MvAppKwdAmaResetState();
    g_codec = (data[0] & 1) ? OPUS_CODEC_IN_USE : MSBC_CODEC_IN_USE;
    g_ui8PushTalkFlag = (data[0] >> 1) & 1;
    size_t at = 1;
    while (at < size)
    {
        const size_t len = data[at++];
        const size_t n = len < size - at ? len : size - at;
        std::unique_ptr<uint8_t[]> frame(new uint8_t[n == 0 ? 1 : n]);
        if (n != 0)
        {
            std::memcpy(frame.get(), &data[at], n);
        }
        check(mv_app_KWD_AMA_rx_handler(frame.get(), static_cast<uint16_t>(n)) == 0);
        at += n;

        check(g_ui32AmaDialogID <= AMA_DIALOG_ID_MAX);
        check(g_eAmaStatus <= ZYR_AMA_SPEAKING);
        check(std::memchr(g_amaDeviceInformation.name, '\0', sizeof g_amaDeviceInformation.name) !=
              nullptr);
        if (mv_app_KWD_AMA_start_speech_send() != TRUE)
        {
            std::abort();
        }
    }
    check(mv_app_KWD_AMA_rx_handler(nullptr, 3) == -1);
    return 0;
}
