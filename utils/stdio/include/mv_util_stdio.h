/*
 * Print engine: the small printf subset every image uses for its diagnostic
 * text, identical on both boards.
 *
 * Conversions: %c %d %i %u %x %X %s %f %F, an optional '0' pad flag, a width
 * (negative widths left-justify strings only), a precision for floats, "l"
 * (ignored) and "ll" (64-bit integers). Anything else after '%' is copied.
 *
 * mv_util_stdio_printf() formats into one static 256-byte buffer and hands
 * the text to the output routine registered with mv_util_stdio_printf_init();
 * until one is registered nothing is printed. It is not reentrant: two
 * contexts must not print at the same time.
 *
 * mv_util_stdio_vsprintf() has no bound on the caller's buffer; code inside
 * the SDK formats through mv_util_stdio_vsnprintf(), which never writes past
 * the size it is given.
 */
#ifndef MV_UTIL_STDIO_H
#define MV_UTIL_STDIO_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the print buffer: a printed text holds at most 255 characters. */
#define MV_UTIL_STDIO_PRINT_BUF_SIZE 256u

/* Output routine: receives the whole formatted text, zero-terminated. */
typedef void (*mv_util_stdio_print_char_t)(char *pcStr);

/* Registers (or replaces) the output routine; NULL stops all output. */
void mv_util_stdio_printf_init(mv_util_stdio_print_char_t pfnCharPrint);

/* Formats and prints; returns the number of characters handed to the output
 * routine (a text longer than 255 characters is cut to 255), or 0 when no
 * routine is registered. */
uint32_t mv_util_stdio_printf(const char *pcFmt, ...);

/* Formats into pcBuf with a terminating zero and returns the character count.
 * A NULL pcBuf only counts. The caller sizes the buffer. */
uint32_t mv_util_stdio_vsprintf(char *pcBuf, const char *pcFmt, va_list pArgs);

/* Bounded form: writes at most ui32Size - 1 characters and a terminating zero
 * (nothing when pcBuf is NULL or ui32Size is 0) and returns the length the
 * whole text has, so a result of ui32Size or more means it was cut. */
uint32_t mv_util_stdio_vsnprintf(char *pcBuf, uint32_t ui32Size, const char *pcFmt, va_list pArgs);
uint32_t mv_util_stdio_snprintf(char *pcBuf, uint32_t ui32Size, const char *pcFmt, ...);

/* Prints 18 newlines, scrolling the terminal clear. */
void mv_util_stdio_terminal_clear(void);

/* ---- Conversion routines used by the formatter ---- */

/* Quotient by ten with shifts and adds only (no 64-bit division routine). */
uint64_t divu64_10(uint64_t ui64Val);

/* Decimal digits of a value (0 has one); for signed values the sign is not
 * counted. */
int ndigits_in_u64(uint64_t ui64Val);
int ndigits_in_i64(int64_t i64Val);
/* Hexadecimal digits of a value (0 has one). */
int ndigits_in_hex(uint64_t ui64Val);

/* Value of an optional '-' and decimal digits (0 without digits); stores the
 * characters consumed, sign included, when pui32CharCnt is not NULL. */
uint32_t decstr_to_int(const char *pcStr, uint32_t *pui32CharCnt);

/* Decimal / hexadecimal digits with a terminating zero; a NULL pcBuf only
 * counts. Both return the digit count. */
int uint64_to_str(uint64_t ui64Val, char *pcBuf);
int uint64_to_hexstr(uint64_t ui64Val, char *pcBuf, bool bLower);

/* Length of a string, 0 for NULL. */
uint32_t simple_strlen(char *pcBuf);

/* Writes i32NumChars copies of cPadChar (nothing for a NULL pcBuf) and
 * returns that count; a count below 1 writes nothing and returns 0. */
int32_t padbuffer(char *pcBuf, uint8_t cPadChar, int32_t i32NumChars);

/* Float to text. The buffer's size is read from its first 32-bit word (any
 * alignment); the text then overwrites it. Returns the text length, or
 * -1 (magnitude below 2^-23), -2 (2^31 or more, infinity, NaN),
 * -3 (buffer size below 4, or too small for the text). */
int ftoa(float fValue, char *pcBuf, int iPrecision);

#ifdef __cplusplus
}
#endif

#endif /* MV_UTIL_STDIO_H */
