/*
 * Static-base addressing, for an image that a host copies into RAM at an
 * address of its own choosing and then calls (the debugger's flash algorithm).
 *
 * Such an image reaches its code PC-relative and its data only as an offset
 * from the static base register r9, which the loading host sets to wherever
 * it put the image's data. GCC has no data model of that kind: its PIC code
 * fetches data addresses from a GOT whose entries the loader would have to
 * fix up. HW_STATIC_BASE_ADDRESS gives the address of a data object as
 * r9 + (object - __static_base), where the offset is the difference of two
 * PC-relative literals that the linker resolves, so nothing is left to fix
 * when the image is loaded.
 *
 * Requirements on silicon: the object has C linkage (its symbol is its name),
 * the image's linker script defines __static_base at the start of its data,
 * and the image is compiled with r9 reserved (-msingle-pic-base
 * -mpic-register=r9 under -fPIC, or -ffixed-r9).
 *
 * On the host there is no static base: the object's own address.
 */
#ifndef HW_STATIC_BASE_H
#define HW_STATIC_BASE_H

#include <stdint.h>

#if defined(__arm__)
#define HW_STATIC_BASE_ADDRESS(object)                                                             \
    (__extension__({                                                                               \
        uintptr_t hw_sb_address_;                                                                  \
        uintptr_t hw_sb_origin_;                                                                   \
        __asm__("ldr %0, 1f\n\t"                                                                   \
                "ldr %1, 1f+4\n\t"                                                                 \
                "b 2f\n\t"                                                                         \
                ".p2align 2\n"                                                                     \
                "1:\t.word " #object " - 1b\n\t"                                                   \
                ".word __static_base - 1b\n"                                                       \
                "2:\n\t"                                                                           \
                "sub %0, %0, %1\n\t"                                                               \
                "add %0, %0, r9"                                                                   \
                : "=r"(hw_sb_address_), "=r"(hw_sb_origin_));                                      \
        (__typeof__(&(object)))hw_sb_address_;                                                     \
    }))
#else
#define HW_STATIC_BASE_ADDRESS(object) (&(object))
#endif

#endif /* HW_STATIC_BASE_H */
