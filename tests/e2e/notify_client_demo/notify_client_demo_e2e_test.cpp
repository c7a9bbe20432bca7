// notify_client_demo as flashed, on its virtual board, against a phone
// (BlueZ's host) that serves the notification service as phones do: it
// connects and bonds, the image discovers the service 3 s after the link
// opened and subscribes, and the notifications the phone announces are
// asked for one every 200 ms and printed. Malformed and oversized answers
// are each followed by a well-formed notification that must print whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ancs_app.h"
#include "app_db.h"
#include "bring_up_rows.hpp"
#include "btsnoop_log.hpp"
#include "l2cap_log.hpp"
#include "mv_rtos_shell_orvane2.h"
#include "rtos_image_rows.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/peers/phone/ancs.hpp"
#include "sim/peers/phone/phone.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"
#include "image_fixture.hpp"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// The scheduler's milliseconds are 1/1024 s (its tick is 10/1024 s, on the
// 32768 Hz system timer), in microseconds.
constexpr uint64_t kSchedulerTick = 10u * 1000000u / 1024u;
constexpr uint64_t kScheduler3s = 3000u * 1000000u / 1024u;
constexpr uint64_t kScheduler200ms = 200u * 1000000u / 1024u;
const std::string kRule = "************************************************************";

// An ATT Write Request the image sent, as its HCI log shows it.
struct AttWrite
{
    uint64_t timeUs;
    uint16_t handle;
    Bytes value;
};

AncsNotification chat(uint32_t uid)
{
    AncsNotification n;
    n.uid = uid;
    n.category = ancs::kCategorySocial;
    n.flags = ancs::kFlagImportant | ancs::kFlagPositiveAction;
    n.categoryCount = 1;
    n.appId = "com.example.chat";
    n.title = "Alice";
    n.subtitle = "Lunch";
    n.message = "See you at noon";
    n.date = "20261215T113000";
    n.positiveLabel = "Reply";
    n.negativeLabel = "Dismiss";
    return n;
}

// The block the image prints for a notification of chat()'s texts, added.
Lines chatBlock(uint32_t uid, const std::string &event = "Added")
{
    return {kRule,
            "* Notification Received ",
            "* UID             = " + std::to_string(uid),
            "* Category        = Social",
            "* Event ID        = " + event,
            "* EventFlags      = ",
            "Important ",
            "PositiveAction ",
            "* Category Count  = 1",
            "* Title           = Alice",
            "* Subtitle        = Lunch",
            "* Message         = See you at noon",
            "* Date & Time     = 20261215T113000",
            "* Positive Action = Reply",
            "* Negative Action = Dismiss",
            kRule};
}

// The lines of the printed notifications: the blocks' own lines and the
// removal lines, without the handler's lines between them.
Lines printed(const std::string &trace)
{
    static const char *const kFlags[] = {"Silent ", "Important ", "PreExisting ",
                                         "PositiveAction ", "NegativeAction "};
    Lines out;
    for (const std::string &l : testsupport::traceLinesOf(trace))
    {
        bool keep = l.rfind("* ", 0) == 0 || l == kRule || l.rfind("Nofity removed", 0) == 0;
        for (const char *f : kFlags)
        {
            keep = keep || l == f;
        }
        if (keep)
        {
            out.push_back(l);
        }
    }
    return out;
}

// The image on its board beside the phone (the fixture the MVDTP images'
// tests share), with the image's HCI log and the phone's notification
// center.
class NotifyClientDemo : public testsupport::Orvane2Image
{
  protected:
    void SetUp() override
    {
        ImageFixture::SetUp();
        logPath = std::string(::testing::TempDir()) + "/notify_client_demo-" +
                  std::to_string(::getpid()) + ".btsnoop";
        ASSERT_TRUE(snoop.open(logPath));
        em->setSnoop(&snoop);
    }

    void TearDown() override
    {
        service.reset();
        em->setSnoop(nullptr);
        ImageFixture::TearDown();
        snoop.close();
        std::remove(logPath.c_str());
    }

    void addPhoneWithService()
    {
        addPhone();
        service = std::make_unique<AncsService>(*phone);
    }

    // The phone connects, pairs and bonds, and the image has discovered and
    // subscribed.
    void connectAndBond()
    {
        addPhoneWithService();
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        ASSERT_TRUE(phone->wait(phone->pair()));
        ASSERT_TRUE(phone->pairing()->ok());
        ASSERT_TRUE(imageSays("Finished Disc CFG."));
    }

    // The ATT Write Requests the image sent (one ACL packet each).
    std::vector<AttWrite> attWrites()
    {
        snoop.flush();
        std::vector<testsupport::SnoopRecord> recs;
        EXPECT_TRUE(testsupport::readSnoop(logPath, recs));
        std::vector<AttWrite> out;
        for (const testsupport::AttPdu &p : testsupport::channelFrames(
                 recs, testsupport::kAttCid, testsupport::Direction::FromHost))
        {
            // ATT opcode 0x12, handle, value.
            if (p.pdu.size() >= 3 && p.pdu[0] == 0x12)
            {
                out.push_back({p.timeUs, testsupport::get16(p.pdu, 1),
                               Bytes(p.pdu.begin() + 3, p.pdu.end())});
            }
        }
        return out;
    }
    std::vector<AttWrite> controlPointWrites()
    {
        std::vector<AttWrite> out;
        for (const AttWrite &w : attWrites())
        {
            if (w.handle == service->controlPoint())
            {
                out.push_back(w);
            }
        }
        return out;
    }
    uint16_t cccOf(const Uuid &uuid)
    {
        for (const auto &c : phone->served())
        {
            if (c.uuid == uuid)
            {
                return c.cccHandle;
            }
        }
        return 0;
    }

    std::unique_ptr<AncsService> service;
    sim::controller::BtsnoopWriter snoop;
    std::string logPath;
};

// The bring-up and the shell record against the image's rows.
TEST_F(NotifyClientDemo, TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"FreeRTOS MVDTP Example\n", "RadioTask: setup\r\n", "AncsHandlerInit\n",
                  ">>> Reset complete <<<\n", ">>> Advertising started <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("notify_client_demo",
                                 {{"AncsHandler", AncsHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
    testsupport::RtosImage shell;
    shell.startFunctions = {{"AncsStart", AncsStart}};
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow("notify_client_demo"), shell));
}

// The advertising data and the scan response that solicits the service.
TEST_F(NotifyClientDemo, AdvertisesItsNameAndSolicitsTheService)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const testsupport::HeardAdvertising heard = advertisingIn(scanReports(*phone, 2 * kSec));
    EXPECT_EQ((Bytes{0x02, 0x01, 0x06, 0x02, 0x0A, 0x00, 0x03, 0x03, 0x0A, 0x18, 0x05, 0x09, 'A',
                     'N', 'C', 'S'}),
              heard.adv);
    Bytes solicited = {0x11, 0x15};
    const auto uuid = ancs::serviceUuid().le128();
    solicited.insert(solicited.end(), uuid.begin(), uuid.end());
    EXPECT_EQ(solicited, heard.scanRsp);
}

// Discovery 3 s after the link opened, on the encrypted link; the CCC
// writes; a Control Point write per notification, 200 ms apart; each
// answer, fragmented, printed whole with every value at its length.
TEST_F(NotifyClientDemo, DiscoversSubscribesAndPrintsEachNotification)
{
    connectAndBond();
    ASSERT_TRUE(phone->link()->encrypted);
    // The first discovery request goes out 3 s after the link opened, after
    // the link was encrypted.
    snoop.flush();
    std::vector<testsupport::SnoopRecord> recs;
    ASSERT_TRUE(testsupport::readSnoop(logPath, recs));
    uint64_t connUs = 0, firstAttUs = 0, encryptedUs = 0;
    for (const auto &r : recs)
    {
        const Bytes &b = r.bytes;
        if (r.type == 0x04 && b.size() >= 3 && b[0] == 0x3E && (b[2] == 0x01 || b[2] == 0x0A) &&
            connUs == 0)
        {
            connUs = r.timeUs; // LE (Enhanced) Connection Complete
        }
        if (r.type == 0x04 && b.size() >= 1 && b[0] == 0x08 && encryptedUs == 0)
        {
            encryptedUs = r.timeUs; // Encryption Change
        }
    }
    for (const testsupport::AttPdu &p :
         testsupport::channelFrames(recs, testsupport::kAttCid, testsupport::Direction::FromHost))
    {
        // The first discovery request of the image's (Find By Type Value,
        // Read By Type, Find Information, Read By Group Type).
        if (!p.pdu.empty() &&
            (p.pdu[0] == 0x06 || p.pdu[0] == 0x08 || p.pdu[0] == 0x04 || p.pdu[0] == 0x10) &&
            firstAttUs == 0)
        {
            firstAttUs = p.timeUs;
        }
    }
    ASSERT_NE(0u, connUs);
    ASSERT_NE(0u, encryptedUs);
    EXPECT_LT(encryptedUs, firstAttUs);
    // A timer started within a scheduler tick may end up to a tick early.
    EXPECT_GE(firstAttUs - connUs, kScheduler3s - kSchedulerTick);
    EXPECT_LT(firstAttUs - connUs, kScheduler3s + 150000u);

    // 01 00 to both notification CCCs, 02 00 to Service Changed's.
    const std::vector<AttWrite> writes = attWrites();
    auto wrote = [&](uint16_t handle, const Bytes &v)
    {
        for (const AttWrite &w : writes)
        {
            if (w.handle == handle && w.value == v)
            {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(wrote(cccOf(ancs::notificationSourceUuid()), {0x01, 0x00}));
    EXPECT_TRUE(wrote(cccOf(ancs::dataSourceUuid()), {0x01, 0x00}));
    EXPECT_TRUE(wrote(cccOf(Uuid::of16(gatt::kServiceChanged)), {0x02, 0x00}));
    EXPECT_EQ(0x0001, phone->cccValue(service->notificationSource()));
    EXPECT_EQ(0x0001, phone->cccValue(service->dataSource()));

    // Answers in notifications of several sizes (the first holding at least
    // the answer's 5-byte head); the whole answer in one when the MTU
    // allows.
    const std::vector<std::vector<size_t>> plans = {{5, 1, 2}, {7, 3, 11}, {20}, {}};
    uint32_t uid = 0x100;
    for (const auto &plan : plans)
    {
        SCOPED_TRACE(::testing::PrintToString(plan));
        if (plan.empty())
        {
            ASSERT_TRUE(phone->wait(phone->exchangeMtu(247)));
            runFor(200 * kMs);
        }
        service->setFragmentSizes(plan);
        const size_t mark = trace().size();
        const size_t cpBefore = controlPointWrites().size();
        service->add(chat(uid));
        service->add(chat(uid + 1));
        runFor(3 * kSec);
        const Lines got = printed(trace().substr(mark));
        Lines want = chatBlock(uid + 1);
        const Lines second = chatBlock(uid);
        want.insert(want.end(), second.begin(), second.end());
        EXPECT_EQ(want, got);
        const std::vector<AttWrite> cp = controlPointWrites();
        ASSERT_EQ(cpBefore + 2, cp.size());
        const AttWrite &a = cp[cpBefore], &b = cp[cpBefore + 1];
        const uint32_t u = uid + 1;
        EXPECT_EQ((Bytes{0x00, uint8_t(u), uint8_t(u >> 8), 0, 0, 0x00, 0x01, 0x00, 0x01, 0x02,
                         0x00, 0x01, 0x03, 0x00, 0x01, 0x04, 0x05, 0x06, 0x07}),
                  a.value);
        EXPECT_EQ(uid, uint32_t{testsupport::get16(b.value, 1)});
        // One period apart, within a connection interval.
        EXPECT_NEAR(double(kScheduler200ms), double(b.timeUs - a.timeUs), 15000.0);
        uid += 2;
    }
    // The last two answers went whole, one notification each.
    const auto &sent = service->dataSourceSent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_GT(sent[sent.size() - 1].size(), 60u);
    EXPECT_GT(sent[sent.size() - 2].size(), 60u);
}

// The list's cases: a UID added then modified takes one entry that
// follows the latest announcement; a removal prints its line and the entry
// is still requested; pending notifications are requested highest index
// first; category 12 prints no category line.
TEST_F(NotifyClientDemo, TheActionListsCases)
{
    connectAndBond();
    size_t mark = trace().size();
    size_t cpBefore = controlPointWrites().size();

    // Added, then modified before its request: one request, the header of
    // the modification.
    AncsNotification n = chat(0x201);
    service->add(n);
    n.category = ancs::kCategoryEmail;
    n.flags = ancs::kFlagSilent;
    n.categoryCount = 3;
    service->modify(n);
    runFor(2 * kSec);
    std::vector<AttWrite> cp = controlPointWrites();
    ASSERT_EQ(cpBefore + 1, cp.size());
    EXPECT_EQ(0x01, cp.back().value[1]);
    EXPECT_EQ(0x02, cp.back().value[2]);
    Lines want = {kRule,
                  "* Notification Received ",
                  "* UID             = 513",
                  "* Category        = Email",
                  "* Event ID        = Modified",
                  "* EventFlags      = ",
                  "Silent ",
                  "* Category Count  = 3"};
    Lines got = printed(trace().substr(mark));
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(want, Lines(got.begin(), got.begin() + long(want.size())));

    // Three announced within one period: requested highest index first. A
    // removal between them prints its line; its entry is still requested
    // (the phone, no longer holding it, refuses the request).
    mark = trace().size();
    cpBefore = controlPointWrites().size();
    service->add(chat(0x301));
    service->add(chat(0x302));
    AncsNotification other = chat(0x303);
    other.category = 12; // no category line
    service->add(other);
    service->remove(0x302);
    runFor(3 * kSec);
    cp = controlPointWrites();
    ASSERT_EQ(cpBefore + 3, cp.size());
    EXPECT_EQ(0x03, cp[cpBefore].value[1]);
    EXPECT_EQ(0x02, cp[cpBefore + 1].value[1]);
    EXPECT_EQ(0x01, cp[cpBefore + 2].value[1]);
    got = printed(trace().substr(mark));
    // Category 12: the header without a category line.
    Lines noCategory = chatBlock(0x303);
    noCategory.erase(noCategory.begin() + 3);
    want = {"Nofity removed, category_id = 4"};
    want.insert(want.end(), noCategory.begin(), noCategory.end());
    const Lines last = chatBlock(0x301);
    want.insert(want.end(), last.begin(), last.end());
    EXPECT_EQ(want, got);
    ASSERT_GE(service->commands().size(), 2u);
    EXPECT_EQ(ancs::kErrorInvalidParameter,
              service->commands()[service->commands().size() - 2].answer);
}

// Malformed and oversized values, each followed by a well-formed
// notification that must print whole.
TEST_F(NotifyClientDemo, MalformedAndOversizedAnswersLeaveTheNextOneWhole)
{
    connectAndBond();
    ASSERT_TRUE(phone->wait(phone->exchangeMtu(247)));
    service->setFragmentSizes({40});
    const std::string title256(256, 'T');
    const std::string longTitle(300, 'x');
    struct Case
    {
        const char *what;
        std::function<void(AncsService &)> send;
        // Lines the case itself prints (its block, cut or whole), if any.
        Lines prints;
    };
    AncsNotification percent = chat(0x402);
    percent.title = "%s%n";
    Lines percentBlock = chatBlock(0x402);
    percentBlock[9] = "* Title           = %s%n";
    AncsNotification longOne = chat(0x403);
    longOne.title = longTitle;
    Lines longBlock = chatBlock(0x403);
    // The phone cuts the title to the 256 asked for; the line is cut at
    // the trace's 255 characters.
    longBlock[9] = ("* Title           = " + std::string(256, 'x')).substr(0, 255);
    AncsNotification appId = chat(0x404);
    appId.appId = std::string(100, 'a');
    AncsNotification huge = chat(0x405);
    huge.title = title256;
    huge.subtitle = std::string(256, 'S');
    huge.message = std::string(256, 'M');
    const Lines hugeBlock = chatBlock(0x405);
    Lines hugeLines(hugeBlock.begin(), hugeBlock.begin() + 9);
    hugeLines.push_back(("* Title           = " + title256).substr(0, 255));
    // The subtitle would take the answer past 512 bytes: the rest is passed
    // over and the block never closes.

    const std::vector<Case> cases = {
        {"a Notification Source value of 7 bytes",
         [](AncsService &s) { s.sendNotificationSourceRaw({0, 0, 4, 1, 0x01, 0x04, 0}); },
         {}},
        {"a Data Source value of 4 bytes",
         [](AncsService &s) { s.sendDataSourceRaw({0x00, 0x01, 0x04, 0x00}); },
         {}},
        {"an unknown command id",
         [](AncsService &s) { s.sendDataSourceRaw({0x07, 1, 4, 0, 0, 0, 3, 0, 'a', 'b', 'c'}); },
         {}},
        {"an app identifier over 63 characters", [appId](AncsService &s) { s.add(appId); },
         chatBlock(0x404)},
        {"Title, Subtitle and Message over 512 bytes", [huge](AncsService &s) { s.add(huge); },
         hugeLines},
        {"a title of %s%n", [percent](AncsService &s) { s.add(percent); }, percentBlock},
        {"a title of 300 characters", [longOne](AncsService &s) { s.add(longOne); }, longBlock},
    };
    uint32_t uid = 0x500;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t mark = trace().size();
        c.send(*service);
        runFor(1 * kSec);
        service->add(chat(uid));
        runFor(2 * kSec);
        Lines want = c.prints;
        const Lines next = chatBlock(uid);
        want.insert(want.end(), next.begin(), next.end());
        EXPECT_EQ(want, printed(trace().substr(mark)));
        uid++;
    }
    EXPECT_TRUE(phone->connected()) << "nothing stopped the device";
}

// The header lines of a notification of chat()'s category, flags and
// count, added.
Lines chatHeader(uint32_t uid)
{
    const Lines block = chatBlock(uid);
    return Lines(block.begin(), block.begin() + 9);
}

// An answer of 523 bytes (title 200, subtitle 62, message 199): its
// message ends at byte 493, its message size at 499, its date at 517. At
// every MTU the title, subtitle and message print (the message size prints
// nothing), the block never closes, and the next notification prints whole.
class NotifyClientDemoAtMtu : public NotifyClientDemo,
                              public ::testing::WithParamInterface<uint16_t>
{
};

TEST_P(NotifyClientDemoAtMtu, AnAnswerOver512BytesPrintsEveryAttributeThatEndsWithinThem)
{
    const uint16_t mtu = GetParam();
    connectAndBond();
    if (mtu != 23)
    {
        ASSERT_TRUE(phone->wait(phone->exchangeMtu(mtu)));
        runFor(200 * kMs);
    }
    ASSERT_EQ(mtu, phone->link()->mtu);
    AncsNotification big = chat(0x700);
    big.appId = "com.example.app";
    big.title = std::string(200, 'T');
    big.subtitle = std::string(62, 'S');
    big.message = std::string(199, 'M');
    big.date = "20260101T120000";
    big.positiveLabel.clear();
    big.negativeLabel.clear();

    const size_t mark = trace().size();
    const size_t sentBefore = service->dataSourceSent().size();
    service->add(big);
    runFor(2 * kSec);
    Lines want = chatHeader(0x700);
    want.push_back("* Title           = " + big.title);
    want.push_back("* Subtitle        = " + big.subtitle);
    want.push_back("* Message         = " + big.message);
    EXPECT_EQ(want, printed(trace().substr(mark)));
    // The answer went in values of MTU - 3 bytes.
    const auto &sent = service->dataSourceSent();
    ASSERT_GT(sent.size(), sentBefore);
    size_t answerBytes = 0;
    for (size_t i = sentBefore; i < sent.size(); i++)
    {
        EXPECT_LE(sent[i].size(), size_t(mtu - 3));
        answerBytes += sent[i].size();
    }
    EXPECT_EQ(523u, answerBytes);
    EXPECT_EQ(size_t(mtu - 3), sent[sentBefore].size());

    const size_t next = trace().size();
    service->add(chat(0x701));
    runFor(2 * kSec);
    EXPECT_EQ(chatBlock(0x701), printed(trace().substr(next)));
}

INSTANTIATE_TEST_SUITE_P(Mtus, NotifyClientDemoAtMtu, ::testing::Values(23, 64, 185, 247),
                         [](const ::testing::TestParamInfo<uint16_t> &info)
                         { return "Mtu" + std::to_string(info.param); });

// The values after an abandoned answer belong to it, also one that starts
// with byte 0 (the command id of an answer's head): it is not taken for a
// new answer, which would wait for bytes that never come and swallow the
// next notification's answer.
TEST_F(NotifyClientDemo, TheValuesAfterAnAbandonedAnswerAreNotTakenForANewOne)
{
    connectAndBond();
    ASSERT_TRUE(phone->wait(phone->exchangeMtu(247)));
    runFor(200 * kMs);
    // The subtitle ends at byte 530; the message's head is 03 0F 00 at 530.
    // Values [0, 244), [244, 488), [488, 532) (which abandons the answer),
    // then [532, ...), starting with the message length's 00.
    AncsNotification big = chat(0x800);
    big.title = std::string(250, 'T');
    big.subtitle = std::string(250, 'S');
    const std::vector<uint8_t> request = {0x00, 0x00, 0x08, 0,    0,    0x00, 0x01,
                                          0x00, 0x01, 0x02, 0x00, 0x01, 0x03, 0x00,
                                          0x01, 0x04, 0x05, 0x06, 0x07};
    service->add(big);
    const Bytes whole = service->answer(request).bytes;
    ASSERT_GT(whole.size(), 540u);
    ASSERT_EQ(0x03, whole[530]);
    ASSERT_EQ(0x00, whole[532]);
    service->setFragmentSizes({244, 244, 44, 244});

    const size_t mark = trace().size();
    runFor(2 * kSec);
    Lines want = chatHeader(0x800);
    want.push_back(("* Title           = " + big.title).substr(0, 255));
    EXPECT_EQ(want, printed(trace().substr(mark)));
    const auto &sent = service->dataSourceSent();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(0x00, sent[sent.size() - 1][0]);

    const size_t next = trace().size();
    service->add(chat(0x801));
    runFor(2 * kSec);
    EXPECT_EQ(chatBlock(0x801), printed(trace().substr(next)));
}

// UIDs are 32-bit unsigned numbers and print as such, from 2^31 up too.
TEST_F(NotifyClientDemo, UidsPrintUnsigned)
{
    connectAndBond();
    for (const uint32_t uid : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(uid);
        const size_t mark = trace().size();
        service->add(chat(uid));
        runFor(2 * kSec);
        EXPECT_EQ(chatBlock(uid), printed(trace().substr(mark)));
    }
}

// A disconnection in the middle of an answer, and a reconnection encrypted
// with the bond: the first answer on the new link parses cleanly.
TEST_F(NotifyClientDemo, AnAnswerCutByTheLinksLossLeavesNothingBehind)
{
    connectAndBond();
    service->add(chat(0x601));
    runFor(2 * kSec);
    ASSERT_EQ(chatBlock(0x601), printed(trace()));
    // The first 12 bytes of an answer, then the link goes.
    AncsNotification n = chat(0x602);
    service->add(n);
    const Bytes whole = service->answer({0x00, 0x02, 0x06, 0, 0, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00,
                                         0x01, 0x03, 0x00, 0x01, 0x04, 0x05, 0x06, 0x07})
                            .bytes;
    ASSERT_GT(whole.size(), 12u);
    phone->setAttSilent(true); // the request goes unanswered
    runFor(1 * kSec);
    phone->setAttSilent(false);
    service->sendDataSourceRaw(Bytes(whole.begin(), whole.begin() + 12));
    runFor(200 * kMs);
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    // Gone from the phone meanwhile (nobody to tell), so that the new link
    // announces none as pre-existing.
    service->remove(0x601);
    service->remove(0x602);

    const size_t mark = trace().size();
    ASSERT_TRUE(phone->wait(phone->connect(image())));
    ASSERT_TRUE(phone->wait(phone->encrypt()));
    ASSERT_TRUE(phone->link()->encrypted);
    ASSERT_TRUE(imageSays("Finished Disc CFG.", 2));
    service->add(chat(0x603));
    runFor(2 * kSec);
    EXPECT_EQ(chatBlock(0x603), printed(trace().substr(mark)));
}

// The buttons (codes of the framework; the image has none): with a link,
// 1 long closes it; without one, 1 long forgets every bond.
TEST_F(NotifyClientDemo, TheLongPressClosesTheLinkAndThenForgetsTheBonds)
{
    connectAndBond();
    ASSERT_NE(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
    evb->callInImage([] { AppUiBtnTest(APP_UI_BTN_1_LONG); }, "button code");
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    EXPECT_EQ(1u, count("btn = 4"));
    runFor(500 * kMs);
    EXPECT_NE(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
    evb->callInImage([] { AppUiBtnTest(APP_UI_BTN_1_LONG); }, "button code");
    runFor(500 * kMs);
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
}

} // namespace
