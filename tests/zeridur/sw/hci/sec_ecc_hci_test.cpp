// The LE Secure Connections shared secret: a valid peer key goes to the
// controller in HCI byte order and waits on the security service's queue; a
// key that is not on P-256 is refused at once with a failure, never turned
// into a secret.
#include "hci_test_support.hpp"

#include <algorithm>
#include <string>

#include "sec_api.h"
#include "sec_main.h"

using namespace hcitest;

namespace
{

Bytes fromHex(const std::string &hex)
{
    Bytes b(hex.size() / 2);
    for (size_t i = 0; i < b.size(); i++)
    {
        b[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return b;
}

// The Bluetooth P-256 debug public key, most significant byte first as the
// security service keeps keys.
const Bytes kX = fromHex("20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6");
const Bytes kY = fromHex("dc809c49652aeb6d63329abf5a52155c766345c28fed3024741c8ed01589d28b");

secEccKey_t keyOf(const Bytes &x, const Bytes &y)
{
    secEccKey_t k{};
    std::copy(x.begin(), x.end(), k.pubKey_x);
    std::copy(y.begin(), y.end(), k.pubKey_y);
    return k;
}

Bytes reversed(const Bytes &b)
{
    return Bytes(b.rbegin(), b.rend());
}

// The requester: a second scheduler handler that keeps what it is sent.
std::vector<secEccMsg_t> received;
void requester(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        received.push_back(*reinterpret_cast<secEccMsg_t *>(pMsg));
    }
}

class SecEcc : public HciTest
{
  protected:
    wsfHandlerId_t requesterId = 0;
    void SetUp() override
    {
        HciTest::SetUp();
        received.clear();
        requesterId = WsfOsSetNextHandler(requester);
    }
};

} // namespace

TEST_F(SecEcc, AValidKeyGoesToTheControllerLeastSignificantByteFirst)
{
    secEccKey_t key = keyOf(kX, kY);
    EXPECT_TRUE(SecEccGenSharedSecret(&key, requesterId, 0x0007, 0x42));
    ASSERT_EQ(1u, drv.writes.size());
    EXPECT_EQ(cat({{0x26, 0x20, 64}, reversed(kX), reversed(kY)}), drv.writes[0].bytes);

    // The request waits for LE Generate DHKey Complete, addressed to the
    // requester, with its param and event.
    wsfHandlerId_t id = 0xFF;
    secQueueBuf_t *pReq = static_cast<secQueueBuf_t *>(WsfMsgDeq(&secCb.queue, &id));
    ASSERT_NE(nullptr, pReq);
    EXPECT_EQ(requesterId, id);
    EXPECT_EQ(SEC_TYPE_DH, pReq->type);
    EXPECT_EQ(0x0007, pReq->hdr.param);
    EXPECT_EQ(0x42, pReq->hdr.event);
    EXPECT_EQ(nullptr, WsfMsgDeq(&secCb.queue, nullptr));
    WsfMsgFree(pReq);

    dispatch();
    EXPECT_TRUE(received.empty());
}

TEST_F(SecEcc, AKeyOffTheCurveFailsThePairingInsteadOfYieldingAKnownSecret)
{
    Bytes y = kY;
    y.back() ^= 0x01;
    const Bytes zero(32, 0);
    const Bytes cases[][2] = {{kX, y}, {zero, zero}, {kY, kX}};
    for (const auto &c : cases)
    {
        received.clear();
        secEccKey_t key = keyOf(c[0], c[1]);
        EXPECT_TRUE(SecEccGenSharedSecret(&key, requesterId, 0x0003, 0x51));
        dispatch();
        ASSERT_EQ(1u, received.size());
        EXPECT_EQ(0x0003, received[0].hdr.param);
        EXPECT_EQ(0x51, received[0].hdr.event);
        EXPECT_EQ(HCI_ERR_INVALID_PARAM, received[0].hdr.status);
        // No secret at all: in particular not the all-0xFF one.
        EXPECT_TRUE(std::all_of(received[0].data.sharedSecret.secret,
                                received[0].data.sharedSecret.secret + SEC_ECC_KEY_LEN,
                                [](uint8_t b) { return b == 0; }));
    }
    EXPECT_TRUE(drv.writes.empty()) << "no LE Generate DHKey for an invalid key";
    EXPECT_TRUE(WsfQueueEmpty(&secCb.queue));
}

TEST_F(SecEcc, NoBufferForTheRequestReturnsFalse)
{
    std::vector<void *> taken;
    void *p;
    while ((p = WsfBufAlloc(200)) != nullptr)
    {
        taken.push_back(p);
    }
    secEccKey_t key = keyOf(kX, kY);
    EXPECT_FALSE(SecEccGenSharedSecret(&key, requesterId, 1, 2));
    for (void *q : taken)
    {
        WsfBufFree(q);
    }
    EXPECT_TRUE(drv.writes.empty());
    EXPECT_TRUE(WsfQueueEmpty(&secCb.queue));
}
