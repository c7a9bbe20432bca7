// Phone Alert Status client: its service search, its values and the ringer
// control point write.
#include "paspc_api.h"
#include "profile_test_support.hpp"

namespace
{

using namespace proftest;

TEST_F(ProfileTest, PaspcSearchesThePhoneAlertStatusService)
{
    // Alert status and ringer setting are each required with a required configuration descriptor;
    // the ringer control point is optional and last.
    expectDiscover(PaspcPassDiscover, uuid16(0x180E),
                   {
                       {uuid16(0x2A3F), ATTC_SET_REQUIRED},
                       {cccUuid(), ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR},
                       {uuid16(0x2A41), ATTC_SET_REQUIRED},
                       {cccUuid(), ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR},
                       {uuid16(0x2A40), 0},
                   });
}

TEST_F(ProfileTest, PaspcDecodesItsValuesAndAnswersOthersNotFound)
{
    // Alert status 0x41 with its descriptor 0x42, ringer setting 0x44 with its descriptor 0x45,
    // ringer control point 0x47.
    uint16_t hdl[PASPC_PASS_HDL_LIST_LEN] = {0x41, 0x42, 0x44, 0x45, 0x47};
    // Only the ringer setting's first byte is traced, and empty values succeed without a trace;
    // both descriptors and the control point, which this client writes rather than decodes, are
    // answered not found.
    runCases(PaspcPassValueUpdate, hdl,
             {
                 {"alert status", 0x41, {0x07}, 0, {"Phone alert status: 0x07"}},
                 {"ringer setting", 0x44, {0x01, 0xFF}, 0, {"Ringer setting: 0x01"}},
                 {"empty alert status", 0x41, {}, 0, {}},
                 {"empty ringer setting", 0x44, {}, 0, {}},
                 {"alert status CCC", 0x42, {1, 0}, ATT_ERR_NOT_FOUND, {}},
                 {"ringer CCC", 0x45, {1, 0}, ATT_ERR_NOT_FOUND, {}},
                 {"ringer control point", 0x47, {1}, ATT_ERR_NOT_FOUND, {}},
                 {"unknown handle", 0x10, {1}, ATT_ERR_NOT_FOUND, {}},
             });
}

TEST_F(ProfileTest, PaspcControlWritesOneCommandByteOnlyToAKnownHandle)
{
    // ATT_HANDLE_NONE stands for a control point that was never found, so no command is sent.
    PaspcPassControl(1, ATT_HANDLE_NONE, PASPC_RCP_SILENT_MODE);
    EXPECT_TRUE(calls().writeCmds.empty());

    // Connection 2 and the command checked as the single byte written to that handle.
    PaspcPassControl(2, 0x0047, PASPC_RCP_CANCEL_SILENT_MODE);
    EXPECT_EQ((std::vector<WriteCmdCall>{{2, 0x0047, {PASPC_RCP_CANCEL_SILENT_MODE}}}),
              calls().writeCmds);
}

} // namespace
