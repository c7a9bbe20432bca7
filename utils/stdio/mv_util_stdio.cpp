// Print engine. Everything here keeps its state on the stack except the
// registered output routine and the shared print buffer, so the formatter
// and the conversion routines may run in several contexts at once; the print
// call may not.

#include "mv_util_stdio.h"

#include <cstring>

namespace
{

mv_util_stdio_print_char_t g_pfnCharPrint = nullptr;
char g_prfbuf[MV_UTIL_STDIO_PRINT_BUF_SIZE];

// ftoa() reads its buffer size from the buffer itself; the formatter always
// offers it this much. The scratch array is larger than the announced size so
// that nothing ftoa() could ever do with it reaches past its end.
constexpr uint32_t kFloatBufSize = 20;

// Largest text of a 64-bit value: 20 decimal digits, or 16 hex digits, plus
// the terminator.
constexpr int kNumBufSize = 24;

// Where formatted characters go: into a buffer with room for `cap_` bytes
// (terminator included), or nowhere when there is no buffer. Either way
// every character is counted, so the count is the length of the whole text.
class Sink
{
  public:
    Sink(char *buf, uint32_t cap) : buf_(cap != 0 ? buf : nullptr), cap_(cap) {}

    void put(char c)
    {
        if (buf_ != nullptr && pos_ < cap_ - 1u)
        {
            buf_[pos_] = c;
        }
        pos_++;
    }

    void fill(char c, uint32_t n)
    {
        if (buf_ != nullptr && pos_ < cap_ - 1u)
        {
            uint32_t room = cap_ - 1u - pos_;
            std::memset(buf_ + pos_, c, n < room ? n : room);
        }
        pos_ += n;
    }

    void text(const char *s, uint32_t n)
    {
        if (buf_ != nullptr && pos_ < cap_ - 1u)
        {
            uint32_t room = cap_ - 1u - pos_;
            std::memcpy(buf_ + pos_, s, n < room ? n : room);
        }
        pos_ += n;
    }

    void terminate()
    {
        if (buf_ != nullptr)
        {
            buf_[pos_ < cap_ - 1u ? pos_ : cap_ - 1u] = '\0';
        }
    }

    uint32_t count() const { return pos_; }

  private:
    char *buf_;
    uint32_t cap_;
    uint32_t pos_ = 0;
};

// Pad count for `content` characters in a field of `width`; never negative.
uint32_t padCount(uint32_t width, uint32_t content)
{
    return width > content ? width - content : 0u;
}

uint32_t magnitude(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// %f takes a double; converting one beyond the float range is undefined, and
// what ftoa() makes of it is "too large" anyway. The range is read from the
// bits (the core has no double-precision unit, so no library comparison is
// pulled in): magnitudes order as their bit patterns do, so above FLT_MAX is
// a pattern above FLT_MAX's, up to infinity's (above that is NaN, kept).
float toFloat(double d)
{
    constexpr uint64_t kSignMask = 0x8000000000000000ull;
    constexpr uint64_t kFloatMaxBits = 0x47EFFFFFE0000000ull; // FLT_MAX as a double
    constexpr uint64_t kInfinityBits = 0x7FF0000000000000ull;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof(bits));
    const uint64_t magnitude = bits & ~kSignMask;
    if (magnitude > kFloatMaxBits && magnitude <= kInfinityBits)
    {
        return (bits & kSignMask) != 0 ? -__builtin_inff() : __builtin_inff();
    }
    return static_cast<float>(d);
}

uint32_t format(Sink &out, const char *pcFmt, va_list pArgs)
{
    const char *p = pcFmt;
    while (*p != '\0')
    {
        if (*p != '%')
        {
            out.put(*p++);
            continue;
        }
        p++;

        char pad = ' ';
        if (*p == '0')
        {
            pad = '0';
            p++;
        }

        uint32_t used = 0;
        int32_t width = static_cast<int32_t>(decstr_to_int(p, &used));
        p += used;

        int32_t precision = 6;
        if (*p == '.')
        {
            p++;
            precision = static_cast<int32_t>(decstr_to_int(p, &used));
            p += used;
        }

        bool wide = false;
        if (*p == 'l')
        {
            p++;
            if (*p == 'l')
            {
                wide = true;
                p++;
            }
        }

        const char conv = *p;
        if (conv == '\0')
        {
            break;
        }
        p++;

        char num[kNumBufSize];
        switch (conv)
        {
            case 'c':
                out.put(static_cast<char>(va_arg(pArgs, int)));
                break;

            case 'd':
            case 'i':
            {
                int64_t v = wide ? va_arg(pArgs, long long) : va_arg(pArgs, int);
                uint64_t mag = v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                uint32_t digits = static_cast<uint32_t>(uint64_to_str(mag, num));
                uint32_t fill = padCount(magnitude(width), digits + (v < 0 ? 1u : 0u));
                if (v < 0 && pad == '0')
                {
                    out.put('-');
                    out.fill(pad, fill);
                }
                else
                {
                    out.fill(pad, fill);
                    if (v < 0)
                    {
                        out.put('-');
                    }
                }
                out.text(num, digits);
                break;
            }

            case 'u':
            case 'x':
            case 'X':
            {
                uint64_t v = wide ? va_arg(pArgs, unsigned long long) : va_arg(pArgs, unsigned int);
                uint32_t digits = static_cast<uint32_t>(
                    conv == 'u' ? uint64_to_str(v, num) : uint64_to_hexstr(v, num, conv == 'x'));
                out.fill(pad, padCount(magnitude(width), digits));
                out.text(num, digits);
                break;
            }

            case 's':
            {
                const char *s = va_arg(pArgs, const char *);
                if (s == nullptr)
                {
                    s = "";
                }
                uint32_t len = static_cast<uint32_t>(std::strlen(s));
                if (width > 0)
                {
                    out.fill(pad, padCount(static_cast<uint32_t>(width), len));
                    out.text(s, len);
                }
                else
                {
                    out.text(s, len);
                    out.fill(pad, padCount(magnitude(width), len));
                }
                break;
            }

            case 'f':
            case 'F':
            {
                char ftext[kFloatBufSize + 8];
                std::memcpy(ftext, &kFloatBufSize, sizeof(kFloatBufSize));
                int n = ftoa(toFloat(va_arg(pArgs, double)), ftext, precision);
                if (n >= 0)
                {
                    out.text(ftext, static_cast<uint32_t>(n));
                }
                else
                {
                    out.text(n == -1 ? "0.0" : n == -2 ? "#.#" : "?.?", 3);
                }
                break;
            }

            default:
                out.put(conv);
                break;
        }
    }
    out.terminate();
    return out.count();
}

} // namespace

void mv_util_stdio_printf_init(mv_util_stdio_print_char_t pfnCharPrint)
{
    g_pfnCharPrint = pfnCharPrint;
}

uint32_t mv_util_stdio_vsprintf(char *pcBuf, const char *pcFmt, va_list pArgs)
{
    // The caller vouches for the size: the whole text plus its terminator.
    Sink out(pcBuf, UINT32_MAX);
    return format(out, pcFmt, pArgs);
}

uint32_t mv_util_stdio_vsnprintf(char *pcBuf, uint32_t ui32Size, const char *pcFmt, va_list pArgs)
{
    Sink out(pcBuf, ui32Size);
    return format(out, pcFmt, pArgs);
}

uint32_t mv_util_stdio_snprintf(char *pcBuf, uint32_t ui32Size, const char *pcFmt, ...)
{
    va_list args;
    va_start(args, pcFmt);
    uint32_t n = mv_util_stdio_vsnprintf(pcBuf, ui32Size, pcFmt, args);
    va_end(args);
    return n;
}

uint32_t mv_util_stdio_printf(const char *pcFmt, ...)
{
    if (g_pfnCharPrint == nullptr)
    {
        return 0;
    }
    va_list args;
    va_start(args, pcFmt);
    uint32_t n = mv_util_stdio_vsnprintf(g_prfbuf, sizeof(g_prfbuf), pcFmt, args);
    va_end(args);
    // A longer text is cut to what the buffer holds; report what went out.
    if (n > sizeof(g_prfbuf) - 1u)
    {
        n = sizeof(g_prfbuf) - 1u;
    }
    g_pfnCharPrint(g_prfbuf);
    return n;
}

void mv_util_stdio_terminal_clear(void)
{
    mv_util_stdio_printf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
}

uint64_t divu64_10(uint64_t ui64Val)
{
    if ((ui64Val >> 32) == 0)
    {
        uint32_t v = static_cast<uint32_t>(ui64Val);
        uint32_t q = (v >> 1) + (v >> 2);
        q += q >> 4;
        q += q >> 8;
        q += q >> 16;
        q >>= 3;
        uint32_t r = v - ((q << 3) + (q << 1));
        return q + ((r + 6u) >> 4);
    }
    uint64_t q = (ui64Val >> 1) + (ui64Val >> 2);
    q += q >> 4;
    q += q >> 8;
    q += q >> 16;
    q += q >> 32;
    q >>= 3;
    uint64_t r = ui64Val - ((q << 3) + (q << 1));
    return q + ((r + 6u) >> 4);
}

int ndigits_in_u64(uint64_t ui64Val)
{
    int n = 1;
    while (ui64Val >= 10u)
    {
        ui64Val = divu64_10(ui64Val);
        n++;
    }
    return n;
}

int ndigits_in_i64(int64_t i64Val)
{
    uint64_t mag = i64Val < 0 ? 0u - static_cast<uint64_t>(i64Val) : static_cast<uint64_t>(i64Val);
    return ndigits_in_u64(mag);
}

int ndigits_in_hex(uint64_t ui64Val)
{
    int n = 1;
    while (ui64Val >= 16u)
    {
        ui64Val >>= 4;
        n++;
    }
    return n;
}

uint32_t decstr_to_int(const char *pcStr, uint32_t *pui32CharCnt)
{
    uint32_t used = 0;
    bool negative = false;
    if (pcStr[0] == '-')
    {
        negative = true;
        used++;
    }
    uint32_t value = 0;
    while (pcStr[used] >= '0' && pcStr[used] <= '9')
    {
        value = value * 10u + static_cast<uint32_t>(pcStr[used] - '0');
        used++;
    }
    if (pui32CharCnt != nullptr)
    {
        *pui32CharCnt = used;
    }
    return negative ? 0u - value : value;
}

int uint64_to_str(uint64_t ui64Val, char *pcBuf)
{
    char rev[kNumBufSize];
    int n = 0;
    do
    {
        uint64_t q = divu64_10(ui64Val);
        rev[n++] = static_cast<char>('0' + (ui64Val - q * 10u));
        ui64Val = q;
    } while (ui64Val != 0);

    if (pcBuf != nullptr)
    {
        for (int i = 0; i < n; i++)
        {
            pcBuf[i] = rev[n - 1 - i];
        }
        pcBuf[n] = '\0';
    }
    return n;
}

int uint64_to_hexstr(uint64_t ui64Val, char *pcBuf, bool bLower)
{
    const char *digits = bLower ? "0123456789abcdef" : "0123456789ABCDEF";
    int n = ndigits_in_hex(ui64Val);
    if (pcBuf != nullptr)
    {
        for (int i = n - 1; i >= 0; i--)
        {
            pcBuf[i] = digits[ui64Val & 0xFu];
            ui64Val >>= 4;
        }
        pcBuf[n] = '\0';
    }
    return n;
}

uint32_t simple_strlen(char *pcBuf)
{
    if (pcBuf == nullptr)
    {
        return 0;
    }
    uint32_t n = 0;
    while (pcBuf[n] != '\0')
    {
        n++;
    }
    return n;
}

int32_t padbuffer(char *pcBuf, uint8_t cPadChar, int32_t i32NumChars)
{
    if (i32NumChars < 1)
    {
        return 0;
    }
    if (pcBuf != nullptr)
    {
        std::memset(pcBuf, cPadChar, static_cast<uint32_t>(i32NumChars));
    }
    return i32NumChars;
}

int ftoa(float fValue, char *pcBuf, int iPrecision)
{
    uint32_t size;
    std::memcpy(&size, pcBuf, sizeof(size));
    if (size < 4u)
    {
        return -3;
    }

    uint32_t bits;
    std::memcpy(&bits, &fValue, sizeof(bits));
    if ((bits & 0x7FFFFFFFu) == 0)
    {
        std::memcpy(pcBuf, "0.0", 4);
        return 3;
    }

    const int32_t e = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127;
    if (e >= 31)
    {
        return -2;
    }
    if (e < -23)
    {
        return -1;
    }

    // Integer part, and the fraction in units of 2^-24.
    const uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
    uint32_t integer;
    uint32_t frac;
    if (e >= 23)
    {
        integer = m << (e - 23);
        frac = 0;
    }
    else if (e >= 0)
    {
        integer = m >> (23 - e);
        frac = (m << (e + 1)) & 0xFFFFFFu;
    }
    else
    {
        integer = 0;
        frac = m >> -(e + 1);
    }

    // Sign, integer digits and point; at most 12 characters.
    char head[16];
    uint32_t n = 0;
    const uint32_t signLen = (bits & 0x80000000u) != 0 ? 1u : 0u;
    if (signLen != 0)
    {
        head[n++] = '-';
    }
    n += static_cast<uint32_t>(uint64_to_str(integer, head + n));
    head[n++] = '.';

    if (frac == 0)
    {
        if (n + 2u > size)
        {
            return -3;
        }
        std::memcpy(pcBuf, head, n);
        pcBuf[n++] = '0';
        pcBuf[n] = '\0';
        return static_cast<int>(n);
    }
    if (n + 1u > size)
    {
        return -3;
    }

    // Fraction digits: as many as asked, as long as the text stays within
    // size - 1 characters.
    int64_t room = static_cast<int64_t>(size) - n - 1;
    int64_t want = iPrecision < 0 ? 0 : iPrecision;
    uint32_t digits = static_cast<uint32_t>(want < room ? want : room);

    std::memcpy(pcBuf, head, n);
    for (uint32_t i = 0; i < digits; i++)
    {
        frac *= 10u;
        pcBuf[n++] = static_cast<char>('0' + (frac >> 24));
        frac &= 0xFFFFFFu;
    }

    if (((frac * 10u) >> 24) >= 5u)
    {
        // A carry out of the leading digit makes the text one longer. If that
        // would no longer fit, the last fraction digit (a 9, since the carry
        // runs through every digit) is dropped: rounding one place earlier
        // gives the same carry and a text that fits.
        bool allNines = true;
        for (uint32_t i = signLen; i < n; i++)
        {
            if (pcBuf[i] != '.' && pcBuf[i] != '9')
            {
                allNines = false;
                break;
            }
        }
        if (allNines && n + 2u > size)
        {
            if (pcBuf[n - 1] == '.')
            {
                pcBuf[0] = '\0';
                return -3;
            }
            n--;
        }

        uint32_t i = n;
        bool carry = true;
        while (carry && i > signLen)
        {
            i--;
            if (pcBuf[i] == '.')
            {
                continue;
            }
            if (pcBuf[i] == '9')
            {
                pcBuf[i] = '0';
            }
            else
            {
                pcBuf[i]++;
                carry = false;
            }
        }
        if (carry)
        {
            std::memmove(pcBuf + signLen + 1, pcBuf + signLen, n - signLen);
            pcBuf[signLen] = '1';
            n++;
        }
    }
    pcBuf[n] = '\0';
    return static_cast<int>(n);
}
