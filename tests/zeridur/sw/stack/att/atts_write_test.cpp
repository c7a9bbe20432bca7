// The attribute server's writes: the length, offset, permission and CCC
// rules of Write Request and Write Command, and the prepare queue.
#include "att_fixture.hpp"

#include <algorithm>
#include <string>

#include "phone_signed_write.hpp"
#include "sec_api.h"

namespace
{

using namespace atttest;
using namespace hcitest;

Bytes err(uint8_t opcode, uint16_t handle, uint8_t code)
{
    return {0x01, opcode, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), code};
}

Bytes write(uint16_t handle, const Bytes &value, uint8_t opcode = 0x12)
{
    return cat({{opcode, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)}, value});
}

Bytes prep(uint16_t handle, uint16_t offset, const Bytes &value)
{
    return cat({{0x16}, le16(handle), le16(offset), value});
}

Bytes echo(const Bytes &prepReq)
{
    Bytes rsp = prepReq;
    rsp[0] = 0x17;
    return rsp;
}

const Bytes kWriteRsp = {0x13};
const Bytes kExecRsp = {0x19};

class AttsWriteTest : public AttTest
{
};

TEST_F(AttsWriteTest, WriteRequestRules)
{
    // Room for values beyond the attributes' maximum.
    ASSERT_EQ((Bytes{0x03, 0xF7, 0x00}), exchange({0x02, 0x40, 0x00}));
    struct Case
    {
        const char *name;
        uint16_t handle;
        Bytes value;
        Bytes response;
    } cases[] = {
        {"variable length", kNameHdl, {'a', 'b', 'c'}, kWriteRsp},
        {"variable, beyond its maximum", kNameHdl, Bytes(21, 'x'), err(0x12, kNameHdl, 0x0D)},
        {"variable, empty", kNameHdl, {}, kWriteRsp},
        {"fixed, short", kAppearanceHdl, {0x01}, err(0x12, kAppearanceHdl, 0x0D)},
        {"fixed, long", kAppearanceHdl, {0x01, 0x02, 0x03}, err(0x12, kAppearanceHdl, 0x0D)},
        {"fixed, exact", kAppearanceHdl, {0x01, 0x02}, kWriteRsp},
        {"fixed 16 with callback, 17 bytes", kLockHdl, Bytes(17, 1), err(0x12, kLockHdl, 0x0D)},
        {"fixed 16 with callback, 15 bytes", kLockHdl, Bytes(15, 1), err(0x12, kLockHdl, 0x0D)},
        {"fixed 16 with callback, 16 bytes", kLockHdl, Bytes(16, 1), kWriteRsp},
        {"not writable", kScHdl, {1, 2, 3, 4}, err(0x12, kScHdl, 0x03)},
        {"read only", kLevelHdl, {1}, err(0x12, kLevelHdl, 0x03)},
        {"encryption", kReportHdl, {1}, err(0x12, kReportHdl, 0x0F)},
        {"authentication", kSecretHdl, {1, 2, 3, 4}, err(0x12, kSecretHdl, 0x05)},
        {"authorisation", kPrivateHdl, {1, 2, 3, 4}, err(0x12, kPrivateHdl, 0x08)},
        {"no such handle", 0x000A, {1}, err(0x12, 0x000A, 0x01)},
        {"handle 0", 0x0000, {1}, err(0x12, 0x0000, 0x01)},
        {"CCC: notify on an indicate-only CCC",
         kScCccHdl,
         {0x01, 0x00},
         err(0x12, kScCccHdl, 0xFD)},
        {"CCC: unknown bit", kScCccHdl, {0x04, 0x00}, err(0x12, kScCccHdl, 0xFD)},
        {"CCC: one byte", kScCccHdl, {0x02}, err(0x12, kScCccHdl, 0x0D)},
        {"CCC: three bytes", kScCccHdl, {0x02, 0x00, 0x00}, err(0x12, kScCccHdl, 0x0D)},
        {"CCC below its security", kReportCccHdl, {0x01, 0x00}, err(0x12, kReportCccHdl, 0x0F)},
    };
    for (const Case &t : cases)
    {
        writes.clear();
        EXPECT_EQ(t.response, exchange(write(t.handle, t.value))) << t.name;
        if (t.handle == kLockHdl)
        {
            ASSERT_EQ(t.response == kWriteRsp ? 1u : 0u, writes.size()) << t.name;
            if (!writes.empty())
            {
                EXPECT_EQ(ATT_PDU_WRITE_REQ, writes[0].operation);
                EXPECT_EQ(0, writes[0].offset);
                EXPECT_EQ(t.value, writes[0].value);
            }
        }
    }
    EXPECT_EQ(Bytes{}, nameValue()) << "the last accepted name write";
    EXPECT_EQ((Bytes{0x0B, 0x01, 0x02}), exchange({0x0A, 0x05, 0x00}));
    EXPECT_EQ((Bytes{0x0B, 0x00, 0x00}), exchange({0x0A, 0x13, 0x00})) << "no CCC value stored";
    EXPECT_TRUE(cccEvents.empty());
    EXPECT_EQ(err(0x12, 0, 0x04), exchange({0x12, 0x03})) << "short";
}

TEST_F(AttsWriteTest, AWriteCallbacksRefusalIsTheAnswer)
{
    writeCbackStatus = 0x80;
    EXPECT_EQ(err(0x12, kLockHdl, 0x80), exchange(write(kLockHdl, Bytes(16, 2))));
    EXPECT_EQ(1u, writes.size());
}

TEST_F(AttsWriteTest, CccWritesReachTheCallbackWhenTheValueChanges)
{
    EXPECT_EQ(kWriteRsp, exchange(write(kScCccHdl, {0x02, 0x00})));
    ASSERT_EQ(1u, cccEvents.size());
    EXPECT_EQ(ATTS_CCC_STATE_IND, cccEvents[0].hdr.event);
    EXPECT_EQ(kConnId, cccEvents[0].hdr.param);
    EXPECT_EQ(kScCccHdl, cccEvents[0].handle);
    EXPECT_EQ(0x0002, cccEvents[0].value);
    EXPECT_EQ(kScCccIdx, cccEvents[0].idx);
    EXPECT_EQ((Bytes{0x0B, 0x02, 0x00}), exchange({0x0A, 0x13, 0x00}));
    EXPECT_EQ(0x0002, AttsCccEnabled(kConnId, kScCccIdx));

    EXPECT_EQ(kWriteRsp, exchange(write(kScCccHdl, {0x02, 0x00})));
    EXPECT_EQ(1u, cccEvents.size()) << "the same value again";
    EXPECT_EQ(kWriteRsp, exchange(write(kScCccHdl, {0x00, 0x00})));
    ASSERT_EQ(2u, cccEvents.size());
    EXPECT_EQ(0, cccEvents[1].value);

    setSecLevel(kConnId, DM_SEC_LEVEL_ENC);
    EXPECT_EQ(kWriteRsp, exchange(write(kReportCccHdl, {0x03, 0x00})));
    EXPECT_EQ(0x0003, AttsCccEnabled(kConnId, kReportCccIdx));
}

TEST_F(AttsWriteTest, WriteCommandsDoWhatTheyMayAndAnswerNothing)
{
    const size_t from = drv.writes.size();
    peerSends(write(kNameHdl, {'q'}, 0x52));
    peerSends(write(kScHdl, {1, 2, 3, 4}, 0x52));
    peerSends(write(kAppearanceHdl, {1}, 0x52));
    peerSends(write(kLockHdl, Bytes(16, 3), 0x52));
    peerSends(write(kNameHdl, Bytes(21, 'y'), 0x52));
    peerSends({0x52, 0x03});
    EXPECT_TRUE(attWritten(from).empty());
    EXPECT_EQ((Bytes{'q'}), nameValue());
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(ATT_PDU_WRITE_CMD, writes[0].operation);
    EXPECT_EQ((Bytes{0x0B, 0x40, 0x03}), exchange({0x0A, 0x05, 0x00}));
}

TEST_F(AttsWriteTest, ALongWriteIsWrittenWhenExecuted)
{
    const Bytes a = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const Bytes b = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    EXPECT_EQ(echo(prep(kNameHdl, 0, a)), exchange(prep(kNameHdl, 0, a)));
    EXPECT_EQ(echo(prep(kNameHdl, 10, b)), exchange(prep(kNameHdl, 10, b)));
    EXPECT_EQ((Bytes{'Z', 'e', 'r', 'i', 'd', 'u', 'r'}), nameValue()) << "not before execute";
    EXPECT_EQ(kExecRsp, exchange({0x18, 0x01}));
    EXPECT_EQ(cat({a, b}), nameValue());
    EXPECT_EQ(kExecRsp, exchange({0x18, 0x01})) << "the queue is empty now";
    EXPECT_EQ(cat({a, b}), nameValue());

    // Parts of a fixed-length attribute with a callback: together they
    // must make its whole length.
    EXPECT_EQ(echo(prep(kLockHdl, 0, Bytes(10, 1))), exchange(prep(kLockHdl, 0, Bytes(10, 1))));
    EXPECT_EQ(echo(prep(kLockHdl, 10, Bytes(6, 2))), exchange(prep(kLockHdl, 10, Bytes(6, 2))));
    EXPECT_EQ(kExecRsp, exchange({0x18, 0x01}));
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(ATT_PDU_EXEC_WRITE_REQ, writes[0].operation);
    EXPECT_EQ(0, writes[0].offset);
    EXPECT_EQ(10, writes[1].offset);
    EXPECT_EQ(Bytes(6, 2), writes[1].value);
}

TEST_F(AttsWriteTest, AFailingExecuteWritesNothing)
{
    struct Case
    {
        const char *name;
        std::vector<Bytes> parts; // after a good part to the data and the name
        Bytes response;
    } cases[] = {
        {"beyond the maximum", {prep(kNameHdl, 3, Bytes(18, 'x'))}, err(0x18, kNameHdl, 0x0D)},
        {"offset beyond the value", {prep(kNameHdl, 9, {'x'})}, err(0x18, kNameHdl, 0x07)},
        {"an offset the attribute does not allow",
         {prep(kAppearanceHdl, 1, {0x01})},
         err(0x18, kAppearanceHdl, 0x07)},
        {"a fixed length not filled", {prep(kLockHdl, 0, Bytes(10, 1))}, err(0x18, kLockHdl, 0x0D)},
        {"a CCC value out of range",
         {prep(kScCccHdl, 0, {0x01, 0x00})},
         err(0x18, kScCccHdl, 0xFD)},
    };
    for (const Case &t : cases)
    {
        writes.clear();
        const Bytes good = prep(kDataHdl, 0, {1, 2, 3});
        const Bytes name = prep(kNameHdl, 0, {'n', 'e', 'w'});
        EXPECT_EQ(echo(good), exchange(good)) << t.name;
        EXPECT_EQ(echo(name), exchange(name)) << t.name;
        for (const Bytes &p : t.parts)
        {
            EXPECT_EQ(echo(p), exchange(p)) << t.name;
        }
        EXPECT_EQ(t.response, exchange({0x18, 0x01})) << t.name;
        EXPECT_TRUE(writes.empty()) << t.name;
        EXPECT_EQ((Bytes{'Z', 'e', 'r', 'i', 'd', 'u', 'r'}), nameValue()) << t.name;
        EXPECT_TRUE(cccEvents.empty()) << t.name;
        EXPECT_EQ(kExecRsp, exchange({0x18, 0x01})) << t.name << ": the queue was emptied";
        EXPECT_TRUE(writes.empty()) << t.name;
    }
}

// A write callback that refuses its part fails the execute as that part
// is written: the parts before it stay written (what a callback took cannot
// be taken back; the Core specification leaves the queued attributes'
// state undefined after an error), the peer hears the refusal for the
// part's handle, and the queue is empty afterwards.
TEST_F(AttsWriteTest, AWriteCallbacksRefusalDuringExecuteLeavesTheEarlierPartsWritten)
{
    const Bytes name = prep(kNameHdl, 0, {'n', 'e', 'w'});
    const Bytes lock = prep(kLockHdl, 0, Bytes(16, 7));
    const Bytes data = prep(kDataHdl, 0, {1, 2, 3});
    for (const Bytes &p : {name, lock, data})
    {
        ASSERT_EQ(echo(p), exchange(p));
    }
    writeCbackStatus = 0x80;
    EXPECT_EQ(err(0x18, kLockHdl, 0x80), exchange({0x18, 0x01}));
    EXPECT_EQ((Bytes{'n', 'e', 'w'}), nameValue()) << "written before the refusal";
    ASSERT_EQ(1u, writes.size()) << "the data part after it never came";
    EXPECT_EQ(kLockHdl, writes[0].handle);
    writeCbackStatus = 0;
    EXPECT_EQ(kExecRsp, exchange({0x18, 0x01})) << "the queue was emptied";
    EXPECT_EQ(1u, writes.size());
}

TEST_F(AttsWriteTest, PrepareChecksPermissionsAndTheQueueIsBounded)
{
    EXPECT_EQ(err(0x16, kReportHdl, 0x0F), exchange(prep(kReportHdl, 0, {1})));
    EXPECT_EQ(err(0x16, kScHdl, 0x03), exchange(prep(kScHdl, 0, {1})));
    EXPECT_EQ(err(0x16, 0x000A, 0x01), exchange(prep(0x000A, 0, {1})));
    EXPECT_EQ(err(0x16, 0, 0x04), exchange({0x16, 0x03, 0x00, 0x00}));
    EXPECT_EQ(err(0x18, 0, 0x04), exchange({0x18, 0x02}));
    EXPECT_EQ(err(0x18, 0, 0x04), exchange({0x18}));

    // Parts of 18 bytes (the most at the default MTU) until it is full.
    const Bytes part = prep(kDataHdl, 0, Bytes(18, 0xA5));
    unsigned queued = 0;
    while (exchange(part) == echo(part))
    {
        queued++;
        ASSERT_LT(queued, 100u);
    }
    EXPECT_EQ(err(0x16, kDataHdl, 0x09), exchange(part));
    EXPECT_GE(queued * 18u, 512u) << "room for a whole 512-byte value";
    EXPECT_EQ(kExecRsp, exchange({0x18, 0x01}));
    EXPECT_EQ(queued, writes.size());

    // Cancel drops what was queued.
    writes.clear();
    EXPECT_EQ(echo(part), exchange(part));
    EXPECT_EQ(kExecRsp, exchange({0x18, 0x00}));
    EXPECT_EQ(kExecRsp, exchange({0x18, 0x01}));
    EXPECT_TRUE(writes.empty());

    // A link that closes with parts queued gives their buffers back (the
    // fixture's pool accounting checks it).
    EXPECT_EQ(echo(part), exchange(part));
}

} // namespace

namespace
{

using namespace atttest;
using namespace hcitest;

// The CSRKs of the tests, as SMP carries them.
const uint8_t kCsrk[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                           0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
const uint8_t kOtherCsrk[16] = {0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61,
                                0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
const uint8_t kZeroCsrk[16] = {};

// A write of the name, signed by the phone peer's crypto under csrk (at
// most 8 characters: the PDU fits the default MTU).
Bytes signedName(const uint8_t *pCsrk, const std::string &name, uint32_t counter)
{
    return testsupport::phoneSignedWrite(pCsrk, kNameHdl, Bytes(name.begin(), name.end()), counter);
}

Bytes bytesOf(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The security service runs with AES and CMAC over the scripted
// controller, whose LE Encrypt is OpenSSL's AES: a signature is really
// checked. Answers to LE Encrypt come when the test lets them (answer()).
class AttsSignTest : public AttTest
{
  protected:
    void SetUp() override
    {
        AttTest::SetUp();
        SecInit();
        SecAesInit();
        SecCmacInit();
    }

    // Answers the LE Encrypt commands written since `from` one by one, as
    // a controller does (each CMAC block asks for the next).
    void answer()
    {
        for (size_t i = answered; i < drv.writes.size(); i = answered)
        {
            answered = i + 1;
            if (drv.writes[i].type == HCI_CMD_TYPE && drv.writes[i].opcode() == 0x2017)
            {
                feed(answerTo(drv.writes[i]));
            }
        }
    }

    // The peer sends pdu and the controller answers what it asks.
    void peerSendsSigned(const Bytes &pdu)
    {
        answered = std::max(answered, drv.writes.size());
        peerSends(pdu);
        answer();
    }

    size_t encrypts(size_t from) const
    {
        const auto ops = writtenOpcodesFrom(from);
        return static_cast<size_t>(std::count(ops.begin(), ops.end(), 0x2017));
    }

    size_t answered = 0;
};

// What is dropped before any CMAC is asked for: without a key (the zeros
// a link starts with, or a key taken off again), a counter below the stored
// one, the last counter value, a PDU too short to hold the signature. Only a
// candidate costs a CMAC (LE Encrypts of the controller).
TEST_F(AttsSignTest, SignedWritesWithoutKeyOrWithAnOldCounterAreDroppedUnchecked)
{
    const size_t from = drv.writes.size();
    peerSendsSigned(signedName(kZeroCsrk, "zero key", 0));
    AttsSetCsrk(kConnId, const_cast<uint8_t *>(kCsrk));
    AttsSetCsrk(kConnId, nullptr); // a pairing that failed takes its key off
    peerSendsSigned(signedName(kCsrk, "old key", 0));
    AttsSetCsrk(kConnId, const_cast<uint8_t *>(kCsrk));
    AttsSetSignCounter(kConnId, 6);
    EXPECT_EQ(6u, AttsGetSignCounter(kConnId));
    peerSendsSigned(signedName(kCsrk, "ctr 5", 5));
    peerSendsSigned(signedName(kCsrk, "ctr max", 0xFFFFFFFF));
    peerSendsSigned({0xD2, 0x03, 0x00, 0x01, 0x02});
    EXPECT_EQ(0u, encrypts(from)) << "no CMAC asked for";
    EXPECT_TRUE(attWritten(from).empty()) << "a command is never answered";
    EXPECT_EQ(bytesOf("Zeridur"), nameValue());
    EXPECT_EQ(0u, AttsGetSignCounter(2)) << "no such link";

    // The same key and a counter it has not used: checked and taken.
    peerSendsSigned(signedName(kCsrk, "ctr 6", 6));
    EXPECT_LT(0u, encrypts(from));
    EXPECT_EQ(bytesOf("ctr 6"), nameValue());
    EXPECT_EQ(7u, AttsGetSignCounter(kConnId));
}

TEST_F(AttsSignTest, AGoodSignatureIsTakenOnceAndABadOneNever)
{
    AttsSetCsrk(kConnId, const_cast<uint8_t *>(kCsrk));
    peerSendsSigned(signedName(kCsrk, "first", 0));
    EXPECT_EQ(bytesOf("first"), nameValue());
    EXPECT_EQ(1u, AttsGetSignCounter(kConnId));
    peerSendsSigned(signedName(kCsrk, "again", 0)); // a replay of counter 0
    EXPECT_EQ(bytesOf("first"), nameValue());
    peerSendsSigned(signedName(kOtherCsrk, "wrongkey", 1));
    EXPECT_EQ(bytesOf("first"), nameValue());
    EXPECT_EQ(1u, AttsGetSignCounter(kConnId));
    Bytes tampered = signedName(kCsrk, "tampered", 1);
    tampered[3] ^= 0x01;
    peerSendsSigned(tampered);
    EXPECT_EQ(bytesOf("first"), nameValue());
    peerSendsSigned(signedName(kCsrk, "later", 40));
    EXPECT_EQ(bytesOf("later"), nameValue());
    EXPECT_EQ(41u, AttsGetSignCounter(kConnId));
}

// The counter never wraps: the last value it can take, 0xFFFFFFFF, marks a
// key that has signed all it may. Before, a write with counter 0xFFFFFFFF
// set the stored counter to 0, and every old captured write counted again.
TEST_F(AttsSignTest, TheCounterNeverWrapsAndAUsedUpKeySignsNothingMore)
{
    AttsSetCsrk(kConnId, const_cast<uint8_t *>(kCsrk));
    const Bytes captured = signedName(kCsrk, "captured", 3);
    peerSendsSigned(captured);
    EXPECT_EQ(bytesOf("captured"), nameValue());
    peerSendsSigned(signedName(kCsrk, "last", 0xFFFFFFFE));
    EXPECT_EQ(bytesOf("last"), nameValue());
    EXPECT_EQ(0xFFFFFFFFu, AttsGetSignCounter(kConnId));
    for (const Bytes &pdu :
         {signedName(kCsrk, "max", 0xFFFFFFFF), captured, signedName(kCsrk, "zero", 0)})
    {
        peerSendsSigned(pdu);
        EXPECT_EQ(bytesOf("last"), nameValue());
        EXPECT_EQ(0xFFFFFFFFu, AttsGetSignCounter(kConnId));
    }
}

// A CMAC result that comes after its link closed never meets a signed
// write of the next link on the same connection id: the CMAC request
// numbers go on across links. Before, they started again at every open, so
// the late result took the new link's first write and dropped it.
TEST_F(AttsSignTest, ALateCmacOfAClosedLinkLeavesTheNextLinksWriteAlone)
{
    AttsSetCsrk(kConnId, const_cast<uint8_t *>(kCsrk));
    answered = drv.writes.size();
    peerSends(signedName(kCsrk, "old link", 0)); // its CMAC is not answered yet
    ASSERT_EQ(1u, encrypts(answered));
    feed(disconnectCmpl(kHandle));
    dmtest::connect(kHandle, DM_ROLE_SLAVE);
    ASSERT_EQ(kConnId, DmConnIdByHandle(kHandle));
    AttsSetCsrk(kConnId, const_cast<uint8_t *>(kOtherCsrk));
    peerSends(signedName(kOtherCsrk, "new link", 0));
    // Now the controller answers, in order: the old link's CMAC first.
    answer();
    EXPECT_EQ(bytesOf("new link"), nameValue());
    EXPECT_EQ(1u, AttsGetSignCounter(kConnId));
}

} // namespace
