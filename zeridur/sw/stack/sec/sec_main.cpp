// Security service control block. Zero at reset: no request is waiting.

#include "sec_main.h"

static_assert(sizeof(secQueueBuf_t) + sizeof(secEccMsg_t) <= SEC_ECC_REQ_BUF_LEN,
              "a pending request holds its result message");

secCb_t secCb;

void SecResetState(void)
{
    secCb = secCb_t{};
}
