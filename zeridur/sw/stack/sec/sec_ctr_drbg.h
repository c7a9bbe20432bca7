/*
 * The random generator under SecRand: CTR_DRBG on AES-256 with the
 * derivation function (NIST SP 800-90A, 10.2.1), no prediction resistance,
 * and the AES-256 forward cipher (FIPS-197) it runs on, in software.
 *
 * Only the forward cipher is here: the generator never decrypts, and the
 * stack's other AES work (pairing, signing, privacy) goes to the controller.
 */
#ifndef SEC_CTR_DRBG_H
#define SEC_CTR_DRBG_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SEC_AES256_KEY_LEN 32
#define SEC_AES_BLOCK_LEN 16

/* Longest input of an instantiation or reseed: entropy, nonce and
 * personalisation (or additional input) together. */
#define SEC_CTR_DRBG_MAX_SEED_INPUT 64

/* An expanded AES-256 key: 15 round keys. */
typedef struct
{
    uint8_t roundKeys[15 * SEC_AES_BLOCK_LEN];
} secAes256Key_t;

void secAes256SetKey(secAes256Key_t *pKey, const uint8_t *pKeyBytes);

/* One block, FIPS-197 byte order; pIn and pOut may be the same. */
void secAes256Encrypt(const secAes256Key_t *pKey, const uint8_t *pIn, uint8_t *pOut);

/* The generator's working state: Key and V. */
typedef struct
{
    secAes256Key_t key;
    uint8_t v[SEC_AES_BLOCK_LEN];
    bool_t instantiated;
} secCtrDrbg_t;

/* Instantiates from entropy and a personalisation string (which may be
 * empty). FALSE, and the state left uninstantiated, without entropy or when
 * the two together exceed SEC_CTR_DRBG_MAX_SEED_INPUT. */
bool_t secCtrDrbgInstantiate(secCtrDrbg_t *pDrbg, const uint8_t *pEntropy, uint8_t entropyLen,
                             const uint8_t *pPers, uint8_t persLen);

/* Reseeds with fresh entropy; FALSE when not instantiated, or the entropy is
 * empty or longer than SEC_CTR_DRBG_MAX_SEED_INPUT. */
bool_t secCtrDrbgReseed(secCtrDrbg_t *pDrbg, const uint8_t *pEntropy, uint8_t entropyLen);

/* len pseudo-random bytes; FALSE (and pOut untouched) when not
 * instantiated. */
bool_t secCtrDrbgGenerate(secCtrDrbg_t *pDrbg, uint8_t *pOut, uint16_t len);

/* Wipes the state. */
void secCtrDrbgClear(secCtrDrbg_t *pDrbg);

#ifdef __cplusplus
}
#endif

#endif /* SEC_CTR_DRBG_H */
