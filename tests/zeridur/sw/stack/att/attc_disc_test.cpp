// Discovery and configuration of the attribute client, against a small
// scripted server in the test that answers the client's requests from a
// table of the peer's attributes.
#include "att_fixture.hpp"
#include "test_bytes.hpp"

namespace
{

using namespace atttest;
using namespace hcitest;

// One attribute of the scripted peer; type is 2 or 16 bytes, and answer() compares it byte for
// byte.
struct PeerAttr
{
    uint16_t handle;
    Bytes type;
    Bytes value;
};

// Builds a characteristic declaration value: the properties byte, the value handle little-endian,
// then the UUID. For example, decl(0x02, 0x0003, le16(0x2A00)) gives 02 03 00 00 2A.
Bytes decl(uint8_t props, uint16_t valueHandle, const Bytes &uuid)
{
    return cat({{props}, le16(valueHandle), uuid});
}

// These are the attribute types the scripted server matches, little-endian as on the wire.
const Bytes kPrim = le16(0x2800);
const Bytes kChar = le16(0x2803);
const Bytes kCcc = le16(0x2902);
// A 16-byte characteristic type, so discovery meets a 128-bit UUID and Find Information must
// switch to format 2.
const uint8_t kVendorChar[16] = {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// A phone's Current Time service among others.
const std::vector<PeerAttr> kPeer = {
    {0x0001, kPrim, le16(0x1800)},
    {0x0002, kChar, decl(0x02, 0x0003, le16(0x2A00))},
    {0x0003, le16(0x2A00), {'P'}},
    {0x0010, kPrim, le16(0x1805)},
    {0x0011, kChar, decl(0x12, 0x0012, le16(0x2A2B))},
    {0x0012, le16(0x2A2B), Bytes(10, 0)},
    {0x0013, kCcc, {0, 0}},
    {0x0014, le16(0x2901), {'t'}},
    {0x0015, kChar, decl(0x02, 0x0016, Bytes(kVendorChar, kVendorChar + 16))},
    {0x0016, Bytes(kVendorChar, kVendorChar + 16), {1}},
    {0x0017, kChar, decl(0x02, 0x0018, le16(0x2A14))},
    {0x0018, le16(0x2A14), {2}},
    {0x0019, kChar, decl(0x10, 0x001A, le16(0x2A0F))},
    {0x001A, le16(0x2A0F), {3}},
    {0x0020, kPrim, le16(0x180F)},
    {0x0021, kChar, decl(0x12, 0x0022, le16(0x2A19))},
    {0x0022, le16(0x2A19), {99}},
    {0x0023, kCcc, {0, 0}},
};

// A peer whose server gives characteristic declarations that point outside
// its service: one value handle before its declaration, one after the end.
const std::vector<PeerAttr> kBrokenPeer = {
    {0x0010, kPrim, le16(0x1805)},
    {0x0011, kChar, decl(0x12, 0x0002, le16(0x2A2B))},
    {0x0012, kChar, decl(0x02, 0x0030, le16(0x2A14))},
    {0x0013, kChar, decl(0x12, 0x0014, le16(0x2A2B))},
    {0x0014, le16(0x2A2B), Bytes(10, 0)},
    {0x0015, kCcc, {0, 0}},
};

// The table the scripted server answers from.
const std::vector<PeerAttr> *g_peer = &kPeer;

// Returns the last handle before the next primary service declaration, or the table's last handle.
// For kPeer, i = 3 (0x0010) runs through 0x001A and stops at 0x0020, giving 0x001A.
uint16_t serviceEnd(size_t i)
{
    const std::vector<PeerAttr> &peer = *g_peer;
    uint16_t end = peer[i].handle;
    for (size_t j = i + 1; j < peer.size() && peer[j].type != kPrim; j++)
    {
        end = peer[j].handle;
    }
    return end;
}

// An Error Response carries the request opcode, the handle and error 0x0A, the standard ATT
// "attribute not found", which ends the client's search.
Bytes notFound(uint8_t opcode, uint16_t handle)
{
    return cat({{0x01, opcode}, le16(handle), {0x0A}});
}

// The peer's answer to one of our requests (MTU 23).
Bytes answer(const Bytes &req)
{
    // Every request handled here has the start handle at bytes 1-2 and the end handle at bytes
    // 3-4; shorter requests get end 0.
    const uint16_t start = testsupport::get16(req, 1);
    const uint16_t end = req.size() >= 5 ? testsupport::get16(req, 3) : 0;
    // This local name hides the global kPeer, so every case answers from whichever table g_peer
    // points at.
    const std::vector<PeerAttr> &kPeer = *g_peer;
    Bytes rsp;
    switch (req[0])
    {
        case 0x06: // Find By Type Value: primary services
        {
            // The value to match starts after the opcode, start, end and the 2-byte type.
            const Bytes value(req.begin() + 7, req.end());
            for (size_t i = 0; i < kPeer.size(); i++)
            {
                // Each match adds 4 bytes (start and end), so with the 1-byte opcode at most 5
                // services fit in 23 bytes.
                if (kPeer[i].handle >= start && kPeer[i].handle <= end && kPeer[i].type == kPrim &&
                    kPeer[i].value == value && rsp.size() + 4 <= 23)
                {
                    rsp = cat({rsp.empty() ? Bytes{0x07} : rsp, le16(kPeer[i].handle),
                               le16(serviceEnd(i))});
                }
            }
            return rsp.empty() ? notFound(0x06, start) : rsp;
        }
        case 0x08: // Read By Type
        {
            // The type is everything after the opcode and the handle range: 2 or 16 bytes.
            const Bytes type(req.begin() + 5, req.end());
            for (const PeerAttr &a : kPeer)
            {
                if (a.handle < start || a.handle > end || a.type != type)
                {
                    continue;
                }
                const size_t entry = 2 + a.value.size();
                // The first entry fixes the length byte; a different-sized entry or one past 23
                // bytes ends the response, and the client asks again after the last handle. For
                // kChar over 0x0010-0x001A, 0x0011 gives entry size 7, 0x0015 gives 21, so only
                // 0x0011 is sent.
                if (!rsp.empty() && (entry != rsp[1] || rsp.size() + entry > 23))
                {
                    break;
                }
                rsp = cat({rsp.empty() ? Bytes{0x09, static_cast<uint8_t>(entry)} : rsp,
                           le16(a.handle), a.value});
            }
            return rsp.empty() ? notFound(0x08, start) : rsp;
        }
        case 0x04: // Find Information
        {
            for (const PeerAttr &a : kPeer)
            {
                if (a.handle < start || a.handle > end)
                {
                    continue;
                }
                // Format 1 is for 16-bit types and format 2 for 128-bit types; one response never
                // mixes them.
                const uint8_t fmt = a.type.size() == 2 ? 1 : 2;
                if (!rsp.empty() && (fmt != rsp[1] || rsp.size() + 2 + a.type.size() > 23))
                {
                    break;
                }
                rsp = cat({rsp.empty() ? Bytes{0x05, fmt} : rsp, le16(a.handle), a.type});
            }
            return rsp.empty() ? notFound(0x04, start) : rsp;
        }
        // Other opcodes get an empty answer.
        default:
            return {};
    }
}

// Starts a procedure, answers the client's requests and hands each event
// to step() until it returns something other than ATT_CONTINUING; returns
// that.
template <typename Start, typename Step> uint8_t run(Start start, Step step)
{
    // Traffic from before this procedure is skipped by starting from the current counts.
    size_t answered = attWritten(0).size();
    size_t seen = attEvents.size();
    start();
    // Fifty rounds bound a procedure that never finishes; the test is then marked failed and 0xEE
    // returned.
    for (int guard = 0; guard < 50; guard++)
    {
        const std::vector<Bytes> sent = attWritten(0);
        if (sent.size() > answered)
        {
            // At most one new request is answered per round, in order; its packet is completed
            // before the peer's reply is fed in.
            const Bytes req = sent[answered++];
            completeAll();
            peerSends(answer(req));
        }
        while (seen < attEvents.size())
        {
            attEvt_t evt = attEvents[seen].evt;
            Bytes value = attEvents[seen].value;
            seen++;
            // The event is copied and pValue pointed at a local copy of the logged value, so
            // step() reads bytes that stay valid for its call.
            evt.pValue = value.data();
            const uint8_t status = step(&evt);
            if (status != ATT_CONTINUING)
            {
                return status;
            }
        }
    }
    ADD_FAILURE() << "discovery did not end";
    return 0xEE;
}

class AttcDiscTest : public AttTest
{
  protected:
    // g_peer is global and one test changes it, so each test starts with the well-formed peer.
    AttcDiscTest() { g_peer = &kPeer; }

    attcDiscCb_t cb{};
    // Discovery writes one handle per list entry here, 0 where nothing was found; at most 8
    // entries fit.
    uint16_t hdl[8]{};

    // Service discovery comes first; characteristic discovery runs only if it succeeded. The list
    // is kept in chars so cb.pCharList stays valid after return, which the configuration test
    // relies on.
    uint8_t discover(uint16_t svcUuid, std::vector<attcDiscChar_t *> list)
    {
        chars = list;
        cb = attcDiscCb_t{};
        cb.pCharList = chars.data();
        cb.pHdlList = hdl;
        cb.charListLen = static_cast<uint8_t>(chars.size());
        // The service UUID is passed little-endian with length 2.
        uint8_t uuid[2] = {static_cast<uint8_t>(svcUuid), static_cast<uint8_t>(svcUuid >> 8)};
        const uint8_t svc = run([&] { AttcDiscService(kConnId, &cb, 2, uuid); },
                                [&](attEvt_t *pEvt) { return AttcDiscServiceCmpl(&cb, pEvt); });
        if (svc != ATT_SUCCESS)
        {
            return svc;
        }
        return run([&] { AttcDiscCharStart(kConnId, &cb); },
                   [&](attEvt_t *pEvt) { return AttcDiscCharCmpl(&cb, pEvt); });
    }

    std::vector<attcDiscChar_t *> chars;
};

const uint8_t uCt[] = {0x2B, 0x2A};
const uint8_t uCcc[] = {0x02, 0x29};
const uint8_t uRti[] = {0x14, 0x2A};
const uint8_t uLti[] = {0x0F, 0x2A};
const uint8_t uDesc[] = {0x01, 0x29};
const uint8_t uMissing[] = {0x99, 0x2A};
attcDiscChar_t cCt = {uCt, ATTC_SET_REQUIRED};
// A descriptor entry belongs to the characteristic listed just before it, as the tests below show
// with cLti and cMissingOptional.
attcDiscChar_t cCtCcc = {uCcc, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t cCtDesc = {uDesc, ATTC_SET_DESCRIPTOR};
attcDiscChar_t cVendor = {kVendorChar, ATTC_SET_UUID_128};
attcDiscChar_t cRti = {uRti, 0};
attcDiscChar_t cLti = {uLti, 0};
attcDiscChar_t cLtiCcc = {uCcc, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t cMissing = {uMissing, ATTC_SET_REQUIRED};
attcDiscChar_t cMissingOptional = {uMissing, 0};
attcDiscChar_t cMissingCcc = {uCcc, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};

TEST_F(AttcDiscTest, FindsTheServiceItsCharacteristicsAndDescriptors)
{
    // Expected handles: the current time at 0x0012, its CCC 0x0013, descriptor 0x0014, vendor
    // 0x0016, then 0x0018 and 0x001A; the end handle 0x001A comes from serviceEnd.
    ASSERT_EQ(ATT_SUCCESS, discover(0x1805, {&cCt, &cCtCcc, &cCtDesc, &cVendor, &cRti, &cLti}));
    EXPECT_EQ(0x0010, cb.svcStartHdl);
    EXPECT_EQ(0x001A, cb.svcEndHdl);
    EXPECT_EQ((std::vector<uint16_t>{0x0012, 0x0013, 0x0014, 0x0016, 0x0018, 0x001A}),
              std::vector<uint16_t>(hdl, hdl + 6));
}

TEST_F(AttcDiscTest, ARequiredCharacteristicOrDescriptorMissingFails)
{
    EXPECT_EQ(ATT_ERR_REQ_NOT_FOUND, discover(0x1805, {&cCt, &cMissing}));
    EXPECT_EQ(ATT_ERR_REQ_NOT_FOUND, discover(0x1805, {&cLti, &cLtiCcc}))
        << "the last characteristic has no CCC";
    // The missing optional characteristic and its descriptor both get 0, while cCt is still found
    // at 0x0012.
    EXPECT_EQ(ATT_SUCCESS, discover(0x1805, {&cMissingOptional, &cMissingCcc, &cCt}))
        << "the descriptor of a characteristic not found is not required";
    EXPECT_EQ((std::vector<uint16_t>{0, 0, 0x0012}), std::vector<uint16_t>(hdl, hdl + 3));
    // 0x1811 is in no primary service value, so the Find By Type Value request gets notFound.
    EXPECT_EQ(ATT_ERR_NOT_FOUND, discover(0x1811, {&cCt})) << "no such service";
}

TEST_F(AttcDiscTest, DeclarationsPointingOutsideTheServiceAreSkipped)
{
    g_peer = &kBrokenPeer;
    // The declaration at 0x0011 points before itself and the one at 0x0012 points past the end
    // 0x0015. cCt takes 0x0014 from the declaration at 0x0013, its CCC takes 0x0015, and cRti gets
    // 0.
    ASSERT_EQ(ATT_SUCCESS, discover(0x1805, {&cCt, &cCtCcc, &cRti}));
    EXPECT_EQ((std::vector<uint16_t>{0x0014, 0x0015, 0}), std::vector<uint16_t>(hdl, hdl + 3));
}

TEST_F(AttcDiscTest, AServiceRangeNoServiceCanHaveIsNotFound)
{
    // The event value omits the opcode: the first range starts at handle 0, and the second starts
    // at 0x0020, after its end 0x0010.
    for (const Bytes &rsp :
         {Bytes{0x07, 0x00, 0x00, 0x1A, 0x00}, Bytes{0x07, 0x20, 0x00, 0x10, 0x00}})
    {
        Bytes value(rsp.begin() + 1, rsp.end());
        attEvt_t evt{};
        evt.hdr.event = ATTC_FIND_BY_TYPE_VALUE_RSP;
        evt.pValue = value.data();
        evt.valueLen = static_cast<uint16_t>(value.size());
        EXPECT_EQ(ATT_ERR_NOT_FOUND, AttcDiscServiceCmpl(&cb, &evt));
    }
}

TEST_F(AttcDiscTest, ConfigurationWritesAndReadsAndResumesAfterARefusal)
{
    ASSERT_EQ(ATT_SUCCESS, discover(0x1805, {&cCt, &cCtCcc, &cCtDesc, &cVendor, &cRti}));
    static const uint8_t enable[] = {0x01, 0x00};
    // Each entry is a value, its length and an index into hdl: index 1 is the CCC at 0x0013, index
    // 0 is the current time at 0x0012, and a null value means a read.
    attcDiscCfg_t cfg[] = {
        {enable, 2, 1},  // write the CCC
        {nullptr, 0, 0}, // read the current time
        {enable, 2, 7},  // beyond the handle list: skipped
    };
    cb.pCfgList = cfg;
    cb.cfgListLen = 3;
    const size_t from = drv.writes.size();
    ASSERT_EQ(ATT_CONTINUING, AttcDiscConfigStart(kConnId, &cb));
    EXPECT_EQ((std::vector<Bytes>{{0x12, 0x13, 0x00, 0x01, 0x00}}), attWritten(from));
    completeAll();
    // An Error Response for the write request to 0x0013 with code 0x05, reported to the
    // application as ATT_ERR_AUTH.
    peerSends({0x01, 0x12, 0x13, 0x00, 0x05});
    ASSERT_EQ(ATT_ERR_AUTH, attEvents.back().evt.hdr.status);
    // Security raised: the same entry again.
    ASSERT_EQ(ATT_CONTINUING, AttcDiscConfigResume(kConnId, &cb));
    EXPECT_EQ((Bytes{0x12, 0x13, 0x00, 0x01, 0x00}), attWritten(from).back());
    completeAll();
    // A Write Response; the next step of completion reads 0x0012.
    peerSends({0x13});
    ASSERT_EQ(ATT_CONTINUING, AttcDiscConfigCmpl(kConnId, &cb));
    EXPECT_EQ((Bytes{0x0A, 0x12, 0x00}), attWritten(from).back());
    completeAll();
    peerSends({0x0B, 0x01});
    // Entry index 7 lies beyond the five handles found, so after the read the procedure ends and
    // only three PDUs were sent.
    EXPECT_EQ(ATT_SUCCESS, AttcDiscConfigCmpl(kConnId, &cb));
    EXPECT_EQ(3u, attWritten(from).size());
    cb.cfgListLen = 0;
    EXPECT_EQ(ATT_SUCCESS, AttcDiscConfigStart(kConnId, &cb)) << "nothing to do";
}

} // namespace
