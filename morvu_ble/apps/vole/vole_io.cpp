// The voice remote's side of the voice service: the phone's writes in,
// every accessory frame out as one TX notification, the streaming state and
// the LEDs that show it, and what the streaming profile is given: the clip,
// the accessory's voice frames as its sink, and the streaming state. Kept
// apart from the application's handler (vole_main.cpp): the accessory
// protocol calls only these.

#include "app_api.h"
#include "mv_app_KWD_AMA.h"
#include "mv_hal_gpio.h"
#include "svc_mvvole.h"
#include "voice_data.h"
#include "vole_api.h"
#include "voles_api.h"

dmConnId_t g_AmaConnId;
uint8_t g_start_voice_send;

namespace
{

constexpr uint32_t kLedPads[] = {VOLE_LED_PAD_0, VOLE_LED_PAD_1, VOLE_LED_PAD_2, VOLE_LED_PAD_3};

void ledsWrite(uint32_t request)
{
    for (uint32_t pad : kLedPads)
    {
        (void)mv_hal_gpio_state_write(pad, request);
    }
}

// ---- What the streaming profile is given ----

// The profile encodes each batch behind room for the voice frame's header.
static_assert(AMA_FRAME_HEADER_LEN <= VOLES_FRAME_HEADROOM, "the voice frame's header fits");

void sendVoiceFrame(uint8_t *pBatch, uint16_t len)
{
    (void)mv_app_KWD_AMA_stream_send_in_place(pBatch, len);
}

bool_t streaming()
{
    return g_start_voice_send != 0 ? TRUE : FALSE;
}

// The clip's end, the link's end or the phone ending the dialog.
void streamStopped()
{
    mv_app_led_off();
    g_start_voice_send = 0;
}

const volesAppCfg_t kVoice = {
    .pClip = voice_data + AUD_HEADER_LEN,
    .clipLen = VOICE_DATA_PCM_BYTES,
    .sendFrame = sendVoiceFrame,
    .isStreaming = streaming,
    .streamStopped = streamStopped,
};

} // namespace

extern "C" void VoleIoInit(void)
{
    mv_app_led_init();
    voles_app_register(&kVoice);
}

extern "C" uint8_t mvvole_write_cback(dmConnId_t, uint16_t handle, uint8_t, uint16_t, uint16_t len,
                                      uint8_t *pValue, attsAttr_t *)
{
    if (handle == MVVOLE_RX_HDL)
    {
        (void)mv_app_KWD_AMA_rx_handler(pValue, len);
    }
    return ATT_SUCCESS;
}

extern "C" bool_t mvvoleTxChannelIsAvailable(void)
{
    return AppConnIsOpen() != DM_CONN_ID_NONE;
}

extern "C" void VoleBleSend(uint8_t *buf, uint32_t len)
{
    if (!mvvoleTxChannelIsAvailable() || g_AmaConnId == DM_CONN_ID_NONE || len > UINT16_MAX)
    {
        return;
    }
    AttsHandleValueNtf(g_AmaConnId, MVVOLE_TX_HDL, static_cast<uint16_t>(len), buf);
}

extern "C" void mvvoleStartSendVoiceData(void)
{
    g_start_voice_send = 1;
    mv_app_led_on();
    voles_transmit_voice_data();
}

// Board support leaves the LED pads as outputs with their drivers off.
extern "C" void mv_app_led_init(void)
{
    for (uint32_t pad : kLedPads)
    {
        (void)mv_hal_gpio_pinconfig(pad, g_MV_HAL_GPIO_OUTPUT);
    }
    ledsWrite(MV_HAL_GPIO_WRITE_CLEAR);
    ledsWrite(MV_HAL_GPIO_WRITE_ENABLE_SET);
}

extern "C" void mv_app_led_on(void)
{
    ledsWrite(MV_HAL_GPIO_WRITE_SET);
}

extern "C" void mv_app_led_off(void)
{
    ledsWrite(MV_HAL_GPIO_WRITE_CLEAR);
}

extern "C" void VoleIoResetState(void)
{
    g_AmaConnId = DM_CONN_ID_NONE;
    g_start_voice_send = 0;
}
