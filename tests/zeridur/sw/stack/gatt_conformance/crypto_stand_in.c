/*
 * The crypto BlueZ's attribute database asks for (src/shared/crypto.h).
 * The package's own opens kernel crypto sockets; the database only uses it
 * for its hash, which no case reads, and does without when there is none.
 * So there is none here: bt_crypto_new() gives NULL, as the package's does
 * on a machine without those sockets.
 */
#include <stddef.h>

#include "src/shared/crypto.h"

struct bt_crypto *bt_crypto_new(void)
{
    return NULL;
}

void bt_crypto_unref(struct bt_crypto *crypto)
{
    (void)crypto;
}

bool bt_crypto_gatt_hash(struct bt_crypto *crypto, struct iovec *iov, size_t iov_len,
                         uint8_t res[16])
{
    (void)crypto;
    (void)iov;
    (void)iov_len;
    (void)res;
    return false;
}
