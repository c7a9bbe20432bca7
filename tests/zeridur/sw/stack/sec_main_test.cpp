// The security service's queue of requests waiting for the controller.
#include "hci_test_support.hpp"

#include "sec_main.h"

using namespace hcitest;

TEST_F(HciTest, SecurityQueueStartsEmptyAndKeepsRequestsInOrderWithTheirRequester)
{
    EXPECT_TRUE(WsfQueueEmpty(&secCb.queue));
    secQueueBuf_t *a = static_cast<secQueueBuf_t *>(WsfMsgAlloc(SEC_ECC_REQ_BUF_LEN));
    secQueueBuf_t *b = static_cast<secQueueBuf_t *>(WsfMsgAlloc(SEC_ECC_REQ_BUF_LEN));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    a->type = SEC_TYPE_DH;
    b->type = SEC_TYPE_DH;
    WsfMsgEnq(&secCb.queue, 3, a);
    WsfMsgEnq(&secCb.queue, 5, b);
    wsfHandlerId_t id = 0;
    EXPECT_EQ(a, WsfMsgDeq(&secCb.queue, &id));
    EXPECT_EQ(3, id);
    EXPECT_EQ(b, WsfMsgDeq(&secCb.queue, &id));
    EXPECT_EQ(5, id);
    WsfMsgFree(a);
    WsfMsgFree(b);
}

TEST(SecMain, ResultMessageLayout)
{
    // A key pair, or a secret, behind the 4-byte header: 100 bytes.
    EXPECT_EQ(100u, sizeof(secEccMsg_t));
    EXPECT_EQ(4u, offsetof(secEccMsg_t, data));
    EXPECT_EQ(96u, sizeof(secEccKey_t));
}
