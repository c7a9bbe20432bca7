// mSBC encoder, from the SBC encoder of the A2DP specification (analysis
// filter bank, scale factors, bit allocation, quantisation, frame packing)
// with the settings the hands-free profile fixes for mSBC.
//
// Design choices:
// - Integers only, so that every build encodes the same bytes: the window
//   in Q16, the cosine matrix in Q15, subband samples in PCM units with
//   kFracBits fractional bits. The worst-case input (every sample at
//   -32768) stays inside 32 bits up to the matrixing, whose products are
//   summed in 64 bits (one multiply-accumulate instruction on the core).
// - The analysis runs over one buffer holding the filter history and the
//   frame's 120 new samples in time order, so a block's window is a plain
//   slice of it and nothing is shifted per block.
// - Matrixing folds the 16 partial sums into 8 with the cosine matrix's
//   symmetries (even about column 4, odd about column 12, zero there), so a
//   block costs 64 products instead of 128.
// - Quantisation is A2DP's floor((s / 2^(sf+1) + 1) * levels / 2)
//   computed exactly in integers.
#include "msbc_encoder.h"

#include <cstddef>
#include <cstring>

#include "byte_stream.h"

namespace
{

constexpr int kSubbands = 8;
constexpr int kBlocks = 15;
constexpr int kWindow = 80; // analysis window: ten times the subbands
constexpr int kBitpool = 26;
constexpr int kHistory = MSBC_HISTORY_SAMPLES;
constexpr int kSamples = MSBC_PCM_SAMPLES;
static_assert(kHistory == kWindow - kSubbands, "a block's window ends with its 8 new samples");
static_assert(kSamples == kBlocks * kSubbands, "a frame is 15 blocks of 8 samples");
static_assert(4 + kSubbands * 4 / 8 + (kBlocks * kBitpool + 7) / 8 == MSBC_FRAME_BYTES,
              "frame length of an SBC frame (A2DP) for mono");

constexpr int kFracBits = 12;                                 // subband samples: PCM units x 2^12
constexpr int32_t kSampleLimit = (1 << (16 + kFracBits)) - 1; // scale factor 15's range
constexpr int kMaxBits = 16;
constexpr int kMaxScaleFactor = 15;

constexpr uint8_t kSyncWord = 0xAD;
constexpr uint8_t kCrcInit = 0x0F;
constexpr uint8_t kCrcPolynomial = 0x1D; // x^8 + x^4 + x^3 + x^2 + 1

// Analysis window C[0..79] for eight subbands, as the A2DP specification tabulates
// it (the prototype filter with the sign of every other 16-sample segment
// inverted).
constexpr double kWindowC[kWindow] = {
    0.00000000E+00,  1.56575398E-04,  3.43256425E-04,  5.54620202E-04,  8.23919506E-04,
    1.13992507E-03,  1.47640169E-03,  1.78371725E-03,  2.01182542E-03,  2.10371989E-03,
    1.99454554E-03,  1.61656283E-03,  9.02154502E-04,  -1.78805361E-04, -1.64973098E-03,
    -3.49717454E-03, 5.65949473E-03,  8.02941163E-03,  1.04584443E-02,  1.27472335E-02,
    1.46525263E-02,  1.59045603E-02,  1.62208471E-02,  1.53184106E-02,  1.29371806E-02,
    8.85757540E-03,  2.92408442E-03,  -4.91578024E-03, -1.46404076E-02, -2.61098752E-02,
    -3.90751381E-02, -5.31873032E-02, 6.79989431E-02,  8.29847578E-02,  9.75753918E-02,
    1.11196689E-01,  1.23264548E-01,  1.33264415E-01,  1.40753505E-01,  1.45389847E-01,
    1.46955068E-01,  1.45389847E-01,  1.40753505E-01,  1.33264415E-01,  1.23264548E-01,
    1.11196689E-01,  9.75753918E-02,  8.29847578E-02,  -6.79989431E-02, -5.31873032E-02,
    -3.90751381E-02, -2.61098752E-02, -1.46404076E-02, -4.91578024E-03, 2.92408442E-03,
    8.85757540E-03,  1.29371806E-02,  1.53184106E-02,  1.62208471E-02,  1.59045603E-02,
    1.46525263E-02,  1.27472335E-02,  1.04584443E-02,  8.02941163E-03,  -5.65949473E-03,
    -3.49717454E-03, -1.64973098E-03, -1.78805361E-04, 9.02154502E-04,  1.61656283E-03,
    1.99454554E-03,  2.10371989E-03,  2.01182542E-03,  1.78371725E-03,  1.47640169E-03,
    1.13992507E-03,  8.23919506E-04,  5.54620202E-04,  3.43256425E-04,  1.56575398E-04,
};

// Bit allocation offsets of eight subbands at 16 kHz.
constexpr int kLoudnessOffset[kSubbands] = {-2, 0, 0, 0, 0, 0, 0, 1};

constexpr int32_t roundToInt(double v)
{
    return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// cos(x) for |x| <= 8 pi by range reduction and its Taylor series (exact to
// about 1e-15, far below the tables' resolution).
constexpr double constexprCos(double x)
{
    constexpr double kPi = 3.14159265358979323846;
    while (x > kPi)
    {
        x -= 2 * kPi;
    }
    while (x < -kPi)
    {
        x += 2 * kPi;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 30; k++)
    {
        term *= -x * x / ((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

// The window in time order (entry t multiplies the t-th oldest sample of a
// block's 80), in Q16.
struct WindowTable
{
    int16_t c[kWindow];
};
constexpr WindowTable makeWindow()
{
    WindowTable table{};
    for (int t = 0; t < kWindow; t++)
    {
        table.c[t] = static_cast<int16_t>(roundToInt(kWindowC[kWindow - 1 - t] * 65536.0));
    }
    return table;
}
constexpr WindowTable kWindowQ16 = makeWindow();

// cos((i + 1/2) n pi / 8) in Q15: subband i from folded partial sum n.
struct CosineTable
{
    int32_t c[kSubbands][kSubbands];
};
constexpr CosineTable makeCosines()
{
    constexpr double kPi = 3.14159265358979323846;
    CosineTable table{};
    for (int i = 0; i < kSubbands; i++)
    {
        for (int n = 0; n < kSubbands; n++)
        {
            table.c[i][n] = roundToInt(constexprCos((i + 0.5) * n * kPi / 8) * 32768.0);
        }
    }
    return table;
}
constexpr CosineTable kCosQ15 = makeCosines();

struct CrcTable
{
    uint8_t t[256];
};
constexpr CrcTable makeCrcTable()
{
    CrcTable table{};
    for (int v = 0; v < 256; v++)
    {
        uint8_t crc = static_cast<uint8_t>(v);
        for (int bit = 0; bit < 8; bit++)
        {
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ kCrcPolynomial : crc << 1);
        }
        table.t[v] = crc;
    }
    return table;
}
constexpr CrcTable kCrc = makeCrcTable();

constexpr uint8_t crcByte(uint8_t crc, uint8_t byte)
{
    return kCrc.t[crc ^ byte];
}

// The CRC covers the two header bytes after the sync word (zero in mSBC),
// then the scale factors: the first part is the same for every frame.
constexpr uint8_t kCrcAfterHeader = crcByte(crcByte(kCrcInit, 0), 0);

// One block of eight subband samples from the 80 input samples ending with
// the block's own eight (`w[0]` the oldest).
inline void analyseBlock(const int16_t *w, int32_t *out)
{
    // Partial sums of the windowed input: y[r] gathers the samples 16 apart
    // starting at r (A2DP's Y[15 - r]).
    int32_t y[16];
    for (int r = 0; r < 16; r++)
    {
        int32_t acc = 0;
#pragma GCC unroll 5
        for (int j = 0; j < kWindow; j += 16)
        {
            acc += static_cast<int32_t>(kWindowQ16.c[r + j]) * w[r + j];
        }
        y[r] = acc;
    }
    // Folded partial sums: a[n] carries the matrix column(s) with (k - 4) = +-n.
    const int32_t a[kSubbands] = {
        y[11],        y[12] + y[10], y[13] + y[9], y[14] + y[8],
        y[15] + y[7], y[6] - y[0],   y[5] - y[1],  y[4] - y[2],
    };
    for (int i = 0; i < kSubbands; i++)
    {
        int64_t acc = 0;
#pragma GCC unroll 8
        for (int n = 0; n < kSubbands; n++)
        {
            acc += static_cast<int64_t>(a[n]) * kCosQ15.c[i][n];
        }
        // Q16 window times Q15 cosine: 31 fractional bits down to kFracBits.
        int64_t s = (acc + (int64_t{1} << (30 - kFracBits))) >> (31 - kFracBits);
        if (s > kSampleLimit)
        {
            s = kSampleLimit;
        }
        else if (s < -kSampleLimit)
        {
            s = -kSampleLimit;
        }
        out[i] = static_cast<int32_t>(s);
    }
}

// The smallest scale factor whose range 2^(sf+1) holds every sample of the
// subband (magnitudes strictly below it, so quantisation stays in range).
inline int scaleFactor(uint32_t maxMagnitude)
{
    if (maxMagnitude < (1u << (kFracBits + 1)))
    {
        return 0;
    }
    const int bitLength = 32 - __builtin_clz(maxMagnitude);
    return bitLength - 1 - kFracBits;
}

// Loudness bit allocation of A2DP for one channel of eight
// subbands; the decoder repeats it from the scale factors.
void allocateBits(const int *scaleFactors, int *bits)
{
    int bitneed[kSubbands];
    int maxBitneed = 0;
    for (int sb = 0; sb < kSubbands; sb++)
    {
        if (scaleFactors[sb] == 0)
        {
            bitneed[sb] = -5;
        }
        else
        {
            const int loudness = scaleFactors[sb] - kLoudnessOffset[sb];
            bitneed[sb] = loudness > 0 ? loudness / 2 : loudness;
        }
        maxBitneed = bitneed[sb] > maxBitneed ? bitneed[sb] : maxBitneed;
    }

    int bitcount = 0;
    int slicecount = 0;
    int bitslice = maxBitneed + 1;
    do
    {
        bitslice--;
        bitcount += slicecount;
        slicecount = 0;
        for (int sb = 0; sb < kSubbands; sb++)
        {
            if (bitneed[sb] > bitslice + 1 && bitneed[sb] < bitslice + 16)
            {
                slicecount++;
            }
            else if (bitneed[sb] == bitslice + 1)
            {
                slicecount += 2;
            }
        }
    } while (bitcount + slicecount < kBitpool);
    if (bitcount + slicecount == kBitpool)
    {
        bitcount += slicecount;
        bitslice--;
    }

    for (int sb = 0; sb < kSubbands; sb++)
    {
        if (bitneed[sb] < bitslice + 2)
        {
            bits[sb] = 0;
        }
        else
        {
            const int b = bitneed[sb] - bitslice;
            bits[sb] = b < kMaxBits ? b : kMaxBits;
        }
    }

    for (int sb = 0; bitcount < kBitpool && sb < kSubbands; sb++)
    {
        if (bits[sb] >= 2 && bits[sb] < kMaxBits)
        {
            bits[sb]++;
            bitcount++;
        }
        else if (bitneed[sb] == bitslice + 1 && kBitpool > bitcount + 1)
        {
            bits[sb] = 2;
            bitcount += 2;
        }
    }
    for (int sb = 0; bitcount < kBitpool && sb < kSubbands; sb++)
    {
        if (bits[sb] < kMaxBits)
        {
            bits[sb]++;
            bitcount++;
        }
    }
}

// Writes bit fields most significant bit first.
class BitWriter
{
  public:
    explicit BitWriter(uint8_t *out) : out_(out) {}

    // `value` holds exactly `count` (1..16) significant bits.
    void put(uint32_t value, int count)
    {
        acc_ = (acc_ << count) | value;
        pending_ += count;
        while (pending_ >= 8)
        {
            pending_ -= 8;
            *out_++ = static_cast<uint8_t>(acc_ >> pending_);
        }
    }

    // Pads the last byte with zero bits.
    void flush()
    {
        if (pending_ > 0)
        {
            *out_++ = static_cast<uint8_t>(acc_ << (8 - pending_));
            pending_ = 0;
        }
    }

  private:
    uint8_t *out_;
    uint32_t acc_ = 0;
    int pending_ = 0;
};

} // namespace

extern "C" void msbc_encoder_init(msbc_encoder_t *enc)
{
    std::memset(enc->history, 0, sizeof enc->history);
}

extern "C" void msbc_encoder_encode(msbc_encoder_t *enc, const uint8_t *pcm, uint8_t *frame)
{
    // History, then the frame's samples, oldest first.
    int16_t x[kHistory + kSamples];
    std::memcpy(x, enc->history, sizeof enc->history);
    ByteReader samples(pcm, 2 * kSamples);
    for (int n = 0; n < kSamples; n++)
    {
        x[kHistory + n] = static_cast<int16_t>(samples.u16());
    }
    std::memcpy(enc->history, x + kSamples, sizeof enc->history);

    int32_t sb[kBlocks][kSubbands];
    uint32_t peak[kSubbands] = {};
    for (int blk = 0; blk < kBlocks; blk++)
    {
        analyseBlock(x + blk * kSubbands, sb[blk]);
        for (int i = 0; i < kSubbands; i++)
        {
            const int32_t v = sb[blk][i];
            const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
            peak[i] = m > peak[i] ? m : peak[i];
        }
    }

    int scale[kSubbands];
    for (int i = 0; i < kSubbands; i++)
    {
        scale[i] = scaleFactor(peak[i]);
        if (scale[i] > kMaxScaleFactor)
        {
            scale[i] = kMaxScaleFactor; // cannot happen: samples are clamped to its range
        }
    }
    int bits[kSubbands];
    allocateBits(scale, bits);

    std::memset(frame, 0, MSBC_FRAME_BYTES);
    frame[0] = kSyncWord;
    BitWriter writer(frame + 4);
    for (int i = 0; i < kSubbands; i++)
    {
        writer.put(static_cast<uint32_t>(scale[i]), 4);
    }
    uint8_t crc = kCrcAfterHeader;
    for (int i = 4; i < 8; i++)
    {
        crc = crcByte(crc, frame[i]);
    }
    frame[3] = crc;

    for (int blk = 0; blk < kBlocks; blk++)
    {
        for (int i = 0; i < kSubbands; i++)
        {
            if (bits[i] == 0)
            {
                continue;
            }
            // floor((s / 2^(sf+1) + 1) * levels / 2), with s in PCM units x
            // 2^kFracBits: (s + 2^(sf+1+F)) * levels / 2^(sf+2+F).
            const int shift = scale[i] + 1 + kFracBits;
            const uint32_t levels = (1u << bits[i]) - 1u;
            const uint32_t offset = static_cast<uint32_t>(sb[blk][i] + (int32_t{1} << shift));
            const uint32_t q =
                static_cast<uint32_t>((static_cast<uint64_t>(offset) * levels) >> (shift + 1));
            writer.put(q, bits[i]);
        }
    }
    writer.flush();
}
