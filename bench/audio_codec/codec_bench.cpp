// Instructions the voice encoders need per frame on a Cortex-M4F.
//
// Run under qemu with instruction counting (run_bench.sh: -icount shift=0,
// one instruction per nanosecond of virtual time). SysTick counts the
// virtual clock, so the ticks across a call measure the instructions it
// executed; a loop of known length calibrates instructions per tick first.
// The figures are instructions: on the core each takes one or more cycles.
#include <cstdint>

#include "cmsis_cm4.h"
#include "codec_signals.hpp"
#include "hw/hw_reg.h"
#include "oct_opus_encoder.h"
#include "semihost.h"
#include "voice_data.h"
#include "voice_enc_api.h"
#include "vole_sbc.h"

namespace
{

constexpr uint32_t kReload = 0x00FFFFFFu; // SysTick is 24 bits wide
constexpr int kOpusFrames = 50;           // one second
constexpr int kMsbcFrames = 357;          // the voice remote's whole clip
constexpr uint32_t kCoreHz = 48000000u;
constexpr uint32_t kMsbcCyclesPerFrame = kCoreHz / 1000u * 15u / 2u; // 7.5 ms: 360 000

void systickStart()
{
    hw_write32(CM4_SYST_CSR, 0u);
    hw_write32(CM4_SYST_RVR, kReload);
    hw_write32(CM4_SYST_CVR, 0u);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE | CM4_SYST_CSR_CLKSOURCE);
}

uint32_t ticksNow()
{
    return hw_read32(CM4_SYST_CVR);
}

// SysTick counts down.
uint32_t ticksBetween(uint32_t start, uint32_t end)
{
    return (start - end) & kReload;
}

// Exactly two instructions per round.
__attribute__((noinline)) void knownLoop(uint32_t rounds)
{
    __asm__ volatile("1: subs %0, %0, #1\n"
                     "   bne 1b\n"
                     : "+r"(rounds)
                     :
                     : "cc");
}

void print(const char *text)
{
    semihost_write0(text);
}
void printNumber(uint32_t n)
{
    semihost_write_u32(n);
}

// Instructions per 1000 ticks, from the calibration loop.
uint32_t g_instrPerKiloTick = 0;

uint32_t instructions(uint32_t ticks)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(ticks) * g_instrPerKiloTick + 500u) /
                                 1000u);
}

void calibrate()
{
    constexpr uint32_t kRounds = 1000000u;
    const uint32_t t0 = ticksNow();
    knownLoop(kRounds);
    const uint32_t ticks = ticksBetween(t0, ticksNow());
    g_instrPerKiloTick = static_cast<uint32_t>((2ull * kRounds * 1000u + ticks / 2) / ticks);
    print("calibration: ");
    printNumber(2u * kRounds);
    print(" instructions in ");
    printNumber(ticks);
    print(" ticks, ");
    printNumber(g_instrPerKiloTick);
    print(" instructions per 1000 ticks\n");
}

struct Stats
{
    uint32_t min = 0xFFFFFFFFu;
    uint32_t max = 0;
    uint64_t sum = 0;
    uint32_t count = 0;
    void add(uint32_t v)
    {
        min = v < min ? v : min;
        max = v > max ? v : max;
        sum += v;
        count++;
    }
    uint32_t average() const { return count ? static_cast<uint32_t>(sum / count) : 0u; }
};

void report(const char *what, const Stats &s, uint32_t framesPer20ms10, uint32_t budget)
{
    print(what);
    print(": average ");
    printNumber(s.average());
    print(", min ");
    printNumber(s.min);
    print(", max ");
    printNumber(s.max);
    print(" instructions per frame over ");
    printNumber(s.count);
    print(" frames\n");
    // Per 20 ms of audio against the budget of a 48 MHz core.
    const uint64_t per20ms = static_cast<uint64_t>(s.average()) * framesPer20ms10 / 10u;
    print("  per 20 ms of audio: ");
    printNumber(static_cast<uint32_t>(per20ms));
    print(" instructions = ");
    printNumber(static_cast<uint32_t>((per20ms * 1000u + budget / 2) / budget));
    print(" per mille of the ");
    printNumber(budget);
    print("-cycle budget at 48 MHz\n");
}

short g_pcm[320];
unsigned char g_packet[VOICE_ENC_MAX_PACKET_BYTES];

void benchOpus()
{
    audio_enc_init(0);
    Stats stats;
    int peak = 0;
    uint32_t digest = voice_test::kDigestStart;
    for (int f = 0; f < kOpusFrames; f++)
    {
        voice_test::speechLikeFloat(g_pcm, 320, f * 320);
        const uint32_t t0 = ticksNow();
        const int n = audio_enc_encode_frame(g_pcm, 320, g_packet);
        const uint32_t ticks = ticksBetween(t0, ticksNow());
        if (n != 80 || g_packet[0] != 0xB8)
        {
            print("opus: unexpected packet\n");
            semihost_exit(1);
        }
        stats.add(instructions(ticks));
        digest = voice_test::digestBytes(digest, g_packet, n);
        peak = opus_ram_peak > peak ? opus_ram_peak : peak;
    }
    report("opus frame (20 ms, 80 bytes)", stats, 10, kCoreHz / 50u);
    print("  scratch peak: ");
    printNumber(static_cast<uint32_t>(peak));
    print(" of ");
    printNumber(VOICE_ENC_SCRATCH_BYTES);
    print(" bytes\n");
    // Tells at a glance whether a change to the build altered the packets
    // (the target test qemu_opus_packets checks them frame by frame).
    print("  packets digest: ");
    semihost_write_hex32(digest);
    print("\n");
}

sbc_t g_sbc;
unsigned char g_frame[57];

void benchMsbc()
{
    if (sbc_encode_init(&g_sbc, 1) != 0)
    {
        print("msbc: init failed\n");
        semihost_exit(1);
    }
    Stats stats;
    uint32_t digest = voice_test::kDigestStart;
    for (int f = 0; f < kMsbcFrames; f++)
    {
        const unsigned char *pcm = voice_data + AUD_HEADER_LEN + f * 240;
        ssize_t written = 0;
        const uint32_t t0 = ticksNow();
        const ssize_t used =
            sbc_encoder_encode(&g_sbc, pcm, 240, g_frame, sizeof g_frame, &written);
        const uint32_t ticks = ticksBetween(t0, ticksNow());
        if (used != 240 || written != 57)
        {
            print("msbc: unexpected frame\n");
            semihost_exit(1);
        }
        stats.add(instructions(ticks));
        digest = voice_test::digestBytes(digest, g_frame, 57);
    }
    // 120 samples are 7.5 ms: 8/3 frames per 20 ms.
    report("msbc frame (7.5 ms, 57 bytes)", stats, 27, kCoreHz / 50u);
    print("  share of a 48 MHz core: ");
    printNumber(static_cast<uint32_t>(
        (static_cast<uint64_t>(stats.average()) * 1000u + kMsbcCyclesPerFrame / 2) /
        kMsbcCyclesPerFrame));
    print(" per mille of the ");
    printNumber(kMsbcCyclesPerFrame);
    print(" cycles of 7.5 ms\n");
    // The target test qemu_msbc_frames checks the frames one by one.
    print("  frames digest: ");
    semihost_write_hex32(digest);
    print("\n");
}

} // namespace

int main()
{
    systickStart();
    calibrate();
    benchOpus();
    benchMsbc();
    return 0;
}
