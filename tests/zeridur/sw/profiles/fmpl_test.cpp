// Find Me locator: its service search and the alert level write.
#include "fmpl_api.h"
#include "profile_test_support.hpp"

namespace
{

using namespace proftest;

TEST_F(ProfileTest, FmplSearchesTheImmediateAlertService)
{
    expectDiscover(FmplIasDiscover, uuid16(0x1802), {{uuid16(0x2A06), ATTC_SET_REQUIRED}});
}

TEST_F(ProfileTest, FmplSendAlertWritesTheLevelOnlyToAKnownHandle)
{
    FmplSendAlert(1, ATT_HANDLE_NONE, FMPL_ALERT_HIGH);
    EXPECT_TRUE(calls().writeCmds.empty());

    FmplSendAlert(1, 0x0025, FMPL_ALERT_MILD);
    EXPECT_EQ((std::vector<WriteCmdCall>{{1, 0x0025, {FMPL_ALERT_MILD}}}), calls().writeCmds);
}

} // namespace
