// Alert Notification client: its service search and every value it decodes.
#include "anpc_api.h"
#include "profile_test_support.hpp"

namespace
{

using namespace proftest;

// Characteristics of the service are marked required alone, while its CCC descriptors also carry
// the descriptor flag.
constexpr uint8_t required = ATTC_SET_REQUIRED;
constexpr uint8_t requiredCcc = ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR;

// The list's order matters: each CCC entry belongs to the characteristic just before it, so the
// two descriptors follow the second and fourth characteristics.
TEST_F(ProfileTest, AnpcSearchesTheAlertNotificationService)
{
    expectDiscover(AnpcAnsDiscover, uuid16(0x1811),
                   {
                       {uuid16(0x2A47), required},
                       {uuid16(0x2A46), required},
                       {cccUuid(), requiredCcc},
                       {uuid16(0x2A48), required},
                       {uuid16(0x2A45), required},
                       {cccUuid(), requiredCcc},
                       {uuid16(0x2A44), required},
                   });
}

TEST_F(ProfileTest, AnpcDecodesItsValuesAndAnswersOthersNotFound)
{
    // The handles are arbitrary but distinct, and every case picks them through the index names,
    // so no case depends on where a characteristic sits in the list.
    uint16_t hdl[ANPC_ANS_HDL_LIST_LEN] = {0x30, 0x32, 0x33, 0x35, 0x37, 0x38, 0x3A};
    const uint16_t snac = hdl[ANPC_ANS_SNAC_HDL_IDX];
    const uint16_t na = hdl[ANPC_ANS_NA_HDL_IDX];
    const uint16_t suac = hdl[ANPC_ANS_SUAC_HDL_IDX];
    const uint16_t uas = hdl[ANPC_ANS_UAS_HDL_IDX];
    // Category masks decode least significant byte first: {0x02, 0x01} traces as 0x0102, and a
    // single byte 0x05 as 0x0005. An empty or three-byte mask, like a new alert or unread status
    // shorter than two bytes, still returns status 0 but traces nothing. The CCC and control point
    // handles belong to the service yet are not values it decodes, so they answer not found.
    runCases(
        AnpcAnsValueUpdate, hdl,
        {
            {"two-byte category mask",
             snac,
             {0x02, 0x01},
             0,
             {"Supported new alert category: 0x0102"}},
            {"one-byte category mask", snac, {0x05}, 0, {"Supported new alert category: 0x0005"}},
            {"unread category mask",
             suac,
             {0x02, 0x01},
             0,
             {"Supported unread alert category: 0x0102"}},
            {"empty category mask", snac, {}, 0, {}},
            {"three-byte category mask", suac, {1, 2, 3}, 0, {}},
            {"new alert with text",
             na,
             {0x03, 0x02, 'H', 'i'},
             0,
             {"New alert cat:3 num:2", "Msg:Hi"}},
            {"new alert without text", na, {0x01, 0x00}, 0, {"New alert cat:1 num:0", "Msg:"}},
            {"new alert of one byte", na, {0x03}, 0, {}},
            {"empty new alert", na, {}, 0, {}},
            {"unread alert status", uas, {0x04, 0x07}, 0, {"Unread alert status cat:4 num:7"}},
            {"unread alert status of one byte", uas, {0x04}, 0, {}},
            {"new alert CCC", hdl[ANPC_ANS_NA_CCC_HDL_IDX], {1, 0}, ATT_ERR_NOT_FOUND, {}},
            {"unread status CCC", hdl[ANPC_ANS_UAS_CCC_HDL_IDX], {1, 0}, ATT_ERR_NOT_FOUND, {}},
            {"control point", hdl[ANPC_ANS_ANCP_HDL_IDX], {1, 0}, ATT_ERR_NOT_FOUND, {}},
            {"unknown handle", 0x99, {0x02, 0x01}, ATT_ERR_NOT_FOUND, {}},
        });
}

TEST_F(ProfileTest, AnpcNewAlertTextIsCutToNineteenCharacters)
{
    uint16_t hdl[ANPC_ANS_HDL_LIST_LEN] = {0x30, 0x32, 0x33, 0x35, 0x37, 0x38, 0x3A};
    std::vector<uint8_t> value = {0x02, 0x01};
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    value.insert(value.end(), text.begin(), text.end());
    // Exactly the two header bytes (category and count) plus ANPC_NA_TEXT_MAX characters of text.
    const std::vector<uint8_t> exact(value.begin(), value.begin() + 2 + ANPC_NA_TEXT_MAX);
    // Both cases expect the same first 19 characters after "Msg:", one with text far over the
    // limit and one with text exactly at it.
    runCases(AnpcAnsValueUpdate, hdl,
             {
                 {"36 characters",
                  0x32,
                  value,
                  0,
                  {"New alert cat:2 num:1", "Msg:" + text.substr(0, 19)}},
                 {"19 characters",
                  0x32,
                  exact,
                  0,
                  {"New alert cat:2 num:1", "Msg:" + text.substr(0, 19)}},
             });
}

// A 0 in the handle list marks a characteristic the peer lacks.
TEST_F(ProfileTest, AnpcMissingCharacteristicsMatchNoEvent)
{
    // The peer lacks the supported categories (handles 0): an event naming
    // handle 0 is no value of the service.
    uint16_t hdl[ANPC_ANS_HDL_LIST_LEN] = {0, 0x32, 0x33, 0, 0x37, 0x38, 0x3A};
    // Handle 0 must answer not found rather than match the absent entry.
    runCases(AnpcAnsValueUpdate, hdl, {{"handle 0", 0, {0x02, 0x01}, ATT_ERR_NOT_FOUND, {}}});
}

} // namespace
