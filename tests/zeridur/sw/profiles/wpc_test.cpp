// Proprietary data client: its service search with 128-bit UUIDs.
#include "profile_test_support.hpp"
#include "wpc_api.h"

namespace
{

using namespace proftest;

TEST_F(ProfileTest, WpcSearchesTheProprietaryDataService)
{
    // e0262760-08c2-11e1-9073-0e8ac72e1001 and ...-0e8ac72e0001, as sent.
    const std::vector<uint8_t> svc = {0x01, 0x10, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                                      0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x26, 0xE0};
    const std::vector<uint8_t> dat = {0x01, 0x00, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                                      0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x26, 0xE0};
    // The data characteristic's UUID differs from the service's only in its second byte. It is
    // required and marked as 128-bit, and is followed by its required CCC.
    expectDiscover(WpcP1Discover, svc,
                   {
                       {dat, ATTC_SET_UUID_128 | ATTC_SET_REQUIRED},
                       {cccUuid(), ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR},
                   });
}

} // namespace
