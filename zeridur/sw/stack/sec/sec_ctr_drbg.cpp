// CTR_DRBG on AES-256 with the derivation function, and the AES-256
// forward cipher under it; see sec_ctr_drbg.h.

#include "sec_ctr_drbg.h"

#include <cstring>

#include "byte_stream.h"

namespace
{

constexpr size_t kBlock = SEC_AES_BLOCK_LEN;
constexpr size_t kKeyLen = SEC_AES256_KEY_LEN;
// Seed length of the generator: a 32-byte key plus one 16-byte block, the size of every Update
// input and of every derivation output.
constexpr size_t kSeedLen = kKeyLen + kBlock; // 48
constexpr int kRounds = 14;

// Clears key material. The barrier tells the compiler the bytes are read
// afterwards, so the clearing of a buffer about to go out of scope is kept.
void wipe(void *p, size_t len)
{
    std::memset(p, 0, len);
    __asm__ volatile("" : : "r"(p) : "memory");
}

// ---- AES-256 forward cipher --------------------------------------------------

constexpr uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

uint8_t xtime(uint8_t b)
{
    // Multiplies b by 2 in GF(2^8). When the top bit falls out, the product is reduced by XOR with
    // 0x1b. Example: 0x80 becomes 0x00 ^ 0x1b = 0x1b.
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80u) != 0 ? 0x1bu : 0x00u));
}

void addRoundKey(uint8_t *s, const uint8_t *rk)
{
    for (size_t i = 0; i < kBlock; i++)
    {
        s[i] ^= rk[i];
    }
}

// SubBytes and ShiftRows together: the state is column by column, so row r
// of column c is s[4c + r] and moves to column c - r.
void subShift(uint8_t *s)
{
    uint8_t t[kBlock];
    for (size_t c = 0; c < 4; c++)
    {
        for (size_t r = 0; r < 4; r++)
        {
            // Output column c, row r takes its byte from input column c + r, wrapping. Row 0 stays
            // put; row 1 of column 0 comes from column 1.
            t[4 * c + r] = kSbox[s[4 * ((c + r) % 4) + r]];
        }
    }
    std::memcpy(s, t, kBlock);
}

void mixColumns(uint8_t *s)
{
    for (size_t c = 0; c < 4; c++)
    {
        uint8_t *col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const uint8_t all = static_cast<uint8_t>(a0 ^ a1 ^ a2 ^ a3);
        // Each line works out 2*a0 ^ 3*a1 ^ a2 ^ a3, rotated per row: a0 ^ all cancels a0, and
        // xtime(a0 ^ a1) adds 2*a0 ^ 2*a1. All four inputs are read before any is written.
        col[0] = static_cast<uint8_t>(a0 ^ all ^ xtime(static_cast<uint8_t>(a0 ^ a1)));
        col[1] = static_cast<uint8_t>(a1 ^ all ^ xtime(static_cast<uint8_t>(a1 ^ a2)));
        col[2] = static_cast<uint8_t>(a2 ^ all ^ xtime(static_cast<uint8_t>(a2 ^ a3)));
        col[3] = static_cast<uint8_t>(a3 ^ all ^ xtime(static_cast<uint8_t>(a3 ^ a0)));
    }
}

// ---- CTR_DRBG ------------------------------------------------------------------

void incrementV(uint8_t *v)
{
    for (size_t i = kBlock; i > 0; i--)
    {
        // Big-endian add of one to the 128-bit V, stopping at the first byte that does not wrap.
        // Example: ...00 ff becomes ...01 00. An all-ones V wraps to zero.
        if (++v[i - 1] != 0)
        {
            break;
        }
    }
}

// len bytes of keystream: the encryptions of V + 1, V + 2, ... (V advances).
void keystream(secCtrDrbg_t *pDrbg, uint8_t *pOut, size_t len)
{
    uint8_t block[kBlock];
    for (size_t off = 0; off < len; off += kBlock)
    {
        // V is incremented before each encryption, so the first block uses V + 1. V ends at the
        // last counter used, which Update relies on.
        incrementV(pDrbg->v);
        secAes256Encrypt(&pDrbg->key, pDrbg->v, block);
        // A final partial block gives only its first len - off bytes; the rest of that block is
        // dropped.
        const size_t n = len - off < kBlock ? len - off : kBlock;
        std::memcpy(pOut + off, block, n);
    }
    wipe(block, sizeof(block));
}

// CTR_DRBG_Update: Key and V from 48 bytes of keystream XOR provided data.
void update(secCtrDrbg_t *pDrbg, const uint8_t *pProvided)
{
    uint8_t temp[kSeedLen];
    // Uses the old Key and V to make 48 bytes. The first 32 become the new key and the last 16 the
    // new V.
    keystream(pDrbg, temp, sizeof(temp));
    for (size_t i = 0; i < kSeedLen; i++)
    {
        temp[i] ^= pProvided[i];
    }
    secAes256SetKey(&pDrbg->key, temp);
    std::memcpy(pDrbg->v, temp + kKeyLen, kBlock);
    wipe(temp, sizeof(temp));
}

// Block_Cipher_df to 48 bytes over the concatenation of two inputs.
bool_t derive(const uint8_t *pA, size_t aLen, const uint8_t *pB, size_t bLen, uint8_t *pOut)
{
    const size_t inLen = aLen + bLen;
    // Both inputs must fit the fixed-size s buffer, so a larger total is refused before anything
    // is written.
    if (inLen > SEC_CTR_DRBG_MAX_SEED_INPUT)
    {
        return FALSE;
    }
    // S = L || N || input || 0x80 (L and N big-endian), zero padded to
    // whole blocks.
    uint8_t s[8 + SEC_CTR_DRBG_MAX_SEED_INPUT + 1 + kBlock] = {};
    ByteWriter sOut(s, sizeof(s));
    // L is the input length and N is the requested output length, 48.
    sOut.be32(static_cast<uint32_t>(inLen));
    sOut.be32(static_cast<uint32_t>(kSeedLen));
    sOut.bytes(pA, aLen);
    sOut.bytes(pB, bLen);
    sOut.u8(0x80);
    // Rounds up to whole blocks. Example: 32 bytes of entropy give 8 + 32 + 1 = 41 bytes, padded
    // with zeros to 48. The largest input gives 73, padded to 80, which is within the size of s.
    const size_t sLen = (sOut.len() + kBlock - 1) / kBlock * kBlock;

    uint8_t keyBytes[kKeyLen];
    for (size_t i = 0; i < kKeyLen; i++)
    {
        // The derivation function's fixed key: the bytes 0, 1, ..., 31.
        keyBytes[i] = static_cast<uint8_t>(i);
    }
    secAes256Key_t key;
    secAes256SetKey(&key, keyBytes);

    // BCC(K, IV_i || S) for i = 0, 1, 2.
    uint8_t temp[kSeedLen];
    for (size_t i = 0; i < kSeedLen / kBlock; i++)
    {
        uint8_t chain[kBlock] = {};
        // IV_i is i as a 32-bit big-endian value followed by zeros. Encrypting it is the first BCC
        // step, since the chain starts at zero.
        ByteWriter(chain, sizeof(chain)).be32(static_cast<uint32_t>(i));
        secAes256Encrypt(&key, chain, chain);
        for (size_t off = 0; off < sLen; off += kBlock)
        {
            for (size_t j = 0; j < kBlock; j++)
            {
                chain[j] ^= s[off + j];
            }
            secAes256Encrypt(&key, chain, chain);
        }
        std::memcpy(temp + i * kBlock, chain, kBlock);
        wipe(chain, sizeof(chain));
    }

    // The 48 BCC bytes split into a new key (the first 32) and a starting block X (the last 16).
    secAes256SetKey(&key, temp);
    const uint8_t *x = temp + kKeyLen;
    for (size_t off = 0; off < kSeedLen; off += kBlock)
    {
        secAes256Encrypt(&key, x, pOut + off);
        // Each output block is the encryption of the one before, so the three blocks chain from X.
        x = pOut + off;
    }
    wipe(s, sizeof(s));
    wipe(temp, sizeof(temp));
    wipe(&key, sizeof(key));
    return TRUE;
}

} // namespace

void secAes256SetKey(secAes256Key_t *pKey, const uint8_t *pKeyBytes)
{
    uint8_t *w = pKey->roundKeys;
    std::memcpy(w, pKeyBytes, kKeyLen);
    uint8_t rcon = 0x01;
    // Builds 240 bytes of round keys one 4-byte word at a time, each from the word before it and
    // the word 32 bytes back.
    for (size_t i = kKeyLen; i < sizeof(pKey->roundKeys); i += 4)
    {
        uint8_t t[4] = {w[i - 4], w[i - 3], w[i - 2], w[i - 1]};
        // Every eighth word is rotated, substituted and XORed with rcon. rcon doubles 01, 02, 04,
        // ... and is used at i = 32, 64, ..., 224.
        if (i % kKeyLen == 0)
        {
            // RotWord, SubWord, Rcon.
            const uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(kSbox[t[1]] ^ rcon);
            t[1] = kSbox[t[2]];
            t[2] = kSbox[t[3]];
            t[3] = kSbox[first];
            rcon = xtime(rcon);
        }
        else if (i % kKeyLen == kBlock)
        {
            // The AES-256 rule: a word halfway between those, at i % 32 == 16, is substituted
            // without rotation.
            for (uint8_t &b : t)
            {
                b = kSbox[b];
            }
        }
        for (size_t j = 0; j < 4; j++)
        {
            w[i + j] = static_cast<uint8_t>(w[i + j - kKeyLen] ^ t[j]);
        }
    }
}

void secAes256Encrypt(const secAes256Key_t *pKey, const uint8_t *pIn, uint8_t *pOut)
{
    uint8_t s[kBlock];
    std::memcpy(s, pIn, kBlock);
    // The state works on a copy, which is what lets pIn and pOut be the same buffer.
    addRoundKey(s, pKey->roundKeys);
    for (int round = 1; round <= kRounds; round++)
    {
        subShift(s);
        // The last of the 14 rounds leaves out MixColumns. Its round key sits at 224..239, the end
        // of roundKeys.
        if (round != kRounds)
        {
            mixColumns(s);
        }
        addRoundKey(s, pKey->roundKeys + round * kBlock);
    }
    std::memcpy(pOut, s, kBlock);
}

bool_t secCtrDrbgInstantiate(secCtrDrbg_t *pDrbg, const uint8_t *pEntropy, uint8_t entropyLen,
                             const uint8_t *pPers, uint8_t persLen)
{
    // Clearing first sets the state to all zeros. A refused instantiation therefore leaves no
    // usable state, and V starts at zero for the first Update.
    secCtrDrbgClear(pDrbg);
    uint8_t seed[kSeedLen];
    if (entropyLen == 0 || !derive(pEntropy, entropyLen, pPers, persLen, seed))
    {
        return FALSE;
    }
    // The starting key is all zeros. With V also zero, the first Update XORs the seed into a
    // keystream that is fixed in advance.
    const uint8_t zeroKey[kKeyLen] = {};
    secAes256SetKey(&pDrbg->key, zeroKey);
    update(pDrbg, seed);
    wipe(seed, sizeof(seed));
    pDrbg->instantiated = TRUE;
    return TRUE;
}

bool_t secCtrDrbgReseed(secCtrDrbg_t *pDrbg, const uint8_t *pEntropy, uint8_t entropyLen)
{
    uint8_t seed[kSeedLen];
    if (!pDrbg->instantiated || entropyLen == 0 ||
        !derive(pEntropy, entropyLen, nullptr, 0, seed))
    {
        return FALSE;
    }
    update(pDrbg, seed);
    wipe(seed, sizeof(seed));
    return TRUE;
}

bool_t secCtrDrbgGenerate(secCtrDrbg_t *pDrbg, uint8_t *pOut, uint16_t len)
{
    if (!pDrbg->instantiated)
    {
        return FALSE;
    }
    // With no additional input, output is the keystream straight from the current Key and V.
    keystream(pDrbg, pOut, len);
    // No additional input: the state moves on with 48 zero bytes.
    const uint8_t zeros[kSeedLen] = {};
    // Moving the state on after output keeps those bytes from being reproduced by later calls with
    // the same state.
    update(pDrbg, zeros);
    return TRUE;
}

void secCtrDrbgClear(secCtrDrbg_t *pDrbg)
{
    // Zeroes the key schedule, V and the instantiated flag together.
    wipe(pDrbg, sizeof(*pDrbg));
}
