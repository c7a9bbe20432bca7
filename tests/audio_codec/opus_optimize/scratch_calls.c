/* The scratch allocator is declared for C only (in C++ the C library's
 * alloca is in the way), so the C++ tests reach it through this file. */
#include "voice_enc_api.h"

void *test_scratch_alloca(int size)
{
    return alloca(size);
}
