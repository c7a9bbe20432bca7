// Device Information client: its service search, the six strings and the
// system ID.
#include "dis_api.h"
#include "profile_test_support.hpp"

namespace
{

using namespace proftest;

// Copies only the characters, with no terminator, the way a string attribute value arrives.
std::vector<uint8_t> bytesOf(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Every entry is flagged 0, so no characteristic of this service is required for the search to
// succeed.
TEST_F(ProfileTest, DisSearchesTheDeviceInformationService)
{
    expectDiscover(DisDiscover, uuid16(0x180A),
                   {
                       {uuid16(0x2A29), 0},
                       {uuid16(0x2A24), 0},
                       {uuid16(0x2A25), 0},
                       {uuid16(0x2A27), 0},
                       {uuid16(0x2A26), 0},
                       {uuid16(0x2A28), 0},
                       {uuid16(0x2A23), 0},
                   });
}

TEST_F(ProfileTest, DisTracesItsStringsAndSystemId)
{
    uint16_t hdl[DIS_HDL_LIST_LEN] = {0x71, 0x73, 0x75, 0x77, 0x79, 0x7B, 0x7D};
    const std::string name25 = "Twenty-five characters!!!";
    ASSERT_EQ(25u, name25.size());
    // Strings trace up to 20 characters: the 25-character name is cut to 20, and one of exactly 20
    // comes out whole. An empty value still traces its label. The system ID is traced only when it
    // is exactly 8 bytes; 7 or 9 bytes give status 0 and no trace. Handle 0x72 falls between known
    // handles and is not found.
    runCases(DisValueUpdate, hdl,
             {
                 {"manufacturer", 0x71, bytesOf("Maker"), 0, {"Mfgr: Maker"}},
                 {"model", 0x73, bytesOf("M-1"), 0, {"Model num: M-1"}},
                 {"serial", 0x75, bytesOf("0042"), 0, {"Serial num: 0042"}},
                 {"hardware", 0x77, bytesOf("rev B"), 0, {"Hardware rev: rev B"}},
                 {"firmware", 0x79, bytesOf("1.2.3"), 0, {"Firmware rev: 1.2.3"}},
                 {"software", 0x7B, bytesOf("4.5"), 0, {"Software rev: 4.5"}},
                 {"25 characters", 0x71, bytesOf(name25), 0, {"Mfgr: " + name25.substr(0, 20)}},
                 {"20 characters",
                  0x73,
                  bytesOf(name25.substr(0, 20)),
                  0,
                  {"Model num: " + name25.substr(0, 20)}},
                 {"empty string", 0x7B, {}, 0, {"Software rev: "}},
                 {"system ID", 0x7D, {1, 2, 3, 4, 5, 6, 7, 8}, 0, {"System ID read ok"}},
                 {"system ID of 7 bytes", 0x7D, {1, 2, 3, 4, 5, 6, 7}, 0, {}},
                 {"system ID of 9 bytes", 0x7D, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {}},
                 {"unknown handle", 0x72, bytesOf("Maker"), ATT_ERR_NOT_FOUND, {}},
             });
}

TEST_F(ProfileTest, DisStringsTheServerLacksMatchNoEvent)
{
    // Only the manufacturer string exists, and the other six entries are 0.
    uint16_t hdl[DIS_HDL_LIST_LEN] = {0x71, 0, 0, 0, 0, 0, 0};
    // An event naming handle 0 must not match any of the absent strings.
    runCases(DisValueUpdate, hdl, {{"handle 0", 0, bytesOf("x"), ATT_ERR_NOT_FOUND, {}}});
}

} // namespace
