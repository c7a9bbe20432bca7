// peer_client_demo as flashed, on its virtual board, in this process beside
// scripted peers (sim/peers/data_server.hpp: BlueZ's host on their own
// virtual controllers): which advertisers its scan connects to, eight
// links at once with the exchange running on each, and which link a
// notification's answer goes to. The first link comes from the scan
// button; the further ones are opened through AppConnOpen in the
// scheduler's context (the scan button acts only while no link is open).
#include "image_fixture.hpp"

#include <algorithm>

#include "app_api.h"
#include "app_master.h"
#include "bring_up_rows.hpp"
#include "datc_api.h"
#include "mv_shell_orvane2.h"
#include "sim/peers/data_server.hpp"
#include "zeridur_stack.h"

namespace
{

using sim::peers::Advertiser;
using sim::peers::DataServer;
using Bytes = std::vector<uint8_t>;

const char kClientText[] = "hello hello hello hello hello hello.....from datc";

class PeerClientDemo : public testsupport::Orvane2Image
{
  protected:
    void SetUp() override
    {
        ImageFixture::SetUp();
        ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    }
    void TearDown() override
    {
        peers.clear();
        ImageFixture::TearDown();
    }

    template <typename Peer, typename... Args> Peer &add(Args &&...args)
    {
        auto p = std::make_unique<Peer>(*medium, std::forward<Args>(args)...);
        Peer &ref = *p;
        ref.host().setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                             { return testsupport::runBoardInSteps(board, pred, deadline, kMs); });
        sim::peers::phone::failTestOnTimeout(ref.host());
        EXPECT_TRUE(ref.host().runUntil([&] { return ref.host().ready(); }, kSec, "bring-up"));
        EXPECT_TRUE(ref.host().wait(ref.start()));
        peers.push_back(std::move(p));
        return ref;
    }

    // The scan button (code 1 short) without a link: a scan of up to 4 s.
    void scan()
    {
        const size_t stops = count(">>> Scanning stopped <<<");
        buttonCode(APP_UI_BTN_1_SHORT);
        ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", stops + 1, 6 * kSec));
    }

    // A link the test opens to a server, as the application would.
    void open(Advertiser &peer)
    {
        auto a = peer.address().bytes;
        evb->callInImage([a]() mutable { AppConnOpen(DM_ADDR_PUBLIC, a.data(), APP_DB_HDL_NONE); },
                         "AppConnOpen");
    }

    // The client has configured the server's data notifications.
    bool configured(DataServer &s)
    {
        return runUntil([&] { return s.host().cccValue(DataServer::kDataHandle) == 1; },
                        10 * kSec);
    }

    dmConnId_t connIdOf(Advertiser &peer)
    {
        dmConnId_t found = DM_CONN_ID_NONE;
        const auto a = peer.address().bytes;
        evb->callInImage(
            [&found, a]
            {
                for (dmConnId_t id = 1; id <= APP_MAX_CONN; id++)
                {
                    if (AppConnIsOpen() != DM_CONN_ID_NONE && DmConnPeerAddr(id) != nullptr &&
                        std::equal(a.begin(), a.end(), DmConnPeerAddr(id)) &&
                        DmConnRole(id) == DM_ROLE_MASTER)
                    {
                        found = id;
                    }
                }
            },
            "find the link");
        runFor(20 * kMs);
        return found;
    }

    std::vector<std::unique_ptr<Advertiser>> peers;
};

TEST_F(PeerClientDemo, TheBringUpMatchesTheImagesRow)
{
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"Orvane2 Dozara Datc Example\n", "HciDrvRadioBoot complete\n",
                  "DatcHandlerInit\n", "Datc got evt 32\n", ">>> Reset complete <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("peer_client_demo",
                                 {{"DatcHandler", DatcHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler},
                                  {"button_handler", button_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"button_handler", &ButtonHandlerId}}));
    EXPECT_EQ(7, ButtonHandlerId);
}

// Only an advertiser whose manufacturer data name company 0x005F, little-
// endian, in a whole element, is connected to: the company's bytes the
// other way round, an element too short for a company, and one that runs
// past the end of the data are passed over, and a scan with nothing else
// ends without a link.
TEST_F(PeerClientDemo, TheScanConnectsOnlyToTheDataServersCompany)
{
    const Bytes flags = {0x02, 0x01, 0x06};
    auto with = [&](Bytes element)
    {
        Bytes d = flags;
        d.insert(d.end(), element.begin(), element.end());
        return d;
    };
    Advertiser &reversed = add<Advertiser>(1, with({0x03, 0xFF, 0x00, 0x5F}));
    Advertiser &short_ = add<Advertiser>(2, with({0x02, 0xFF, 0x5F}));
    Advertiser &pastEnd = add<Advertiser>(3, with({0x05, 0xFF, 0x5F, 0x00}));
    scan();
    EXPECT_EQ(0u, count(">>> Connection opened <<<"));
    for (Advertiser *a : {&reversed, &short_, &pastEnd})
    {
        EXPECT_FALSE(a->host().connected()) << a->host().name();
    }
    EXPECT_EQ(0u, count("Scan results: 0")) << "the advertisers were heard";

    Advertiser &server = add<Advertiser>(4, with({0x03, 0xFF, 0x5F, 0x00}));
    scan();
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    EXPECT_TRUE(server.host().connected());
    for (Advertiser *a : {&reversed, &short_, &pastEnd})
    {
        EXPECT_FALSE(a->host().connected()) << a->host().name();
    }
}

// Eight links at once, one to each of eight scripted servers, each asking
// for its MTU and configured; then the exchange on all of them (the button
// selection moved on every 40 ms, so that the answers go round the links)
// for a fixed virtual time. Every value that arrives is whole: the
// client's text at every server, each server's text in the client's trace.
TEST_F(PeerClientDemo, EightLinksExchangeAtOnce)
{
    std::vector<DataServer *> servers;
    for (uint8_t n = 1; n <= 8; n++)
    {
        servers.push_back(&add<DataServer>(n, 5, sim::radio::Position{1.0 + n * 0.2, 0, 0}));
    }
    scan();
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    for (DataServer *s : servers)
    {
        if (!s->host().connected())
        {
            open(*s);
            ASSERT_TRUE(runUntil([&] { return s->host().connected(); }, 5 * kSec))
                << s->host().name();
        }
    }
    for (DataServer *s : servers)
    {
        ASSERT_TRUE(configured(*s)) << s->host().name();
    }
    EXPECT_EQ(8u, count(">>> Connection opened <<<"));
    EXPECT_EQ(8u, count("Negotiated MTU 247"));

    const sim::Time end = board.clock().now() + 3 * kSec;
    while (board.clock().now() < end)
    {
        buttonCode(APP_UI_BTN_1_SHORT); // a write to the selected link
        buttonCode(APP_UI_BTN_1_MED);   // the next link
    }
    const Bytes clientText(kClientText, kClientText + sizeof(kClientText));
    for (DataServer *s : servers)
    {
        EXPECT_TRUE(s->host().connected()) << s->host().name();
        EXPECT_GE(s->writes().size(), 10u) << s->host().name();
        for (const Bytes &w : s->writes())
        {
            ASSERT_EQ(clientText, w) << s->host().name();
        }
        const std::string text(s->text().begin(), s->text().end() - 1);
        EXPECT_GE(count("\n" + text + "\n"), 5u) << text;
    }
    // Every server text the client traced is whole.
    for (const std::string &line : testsupport::traceLinesOf(trace()))
    {
        if (line.rfind("data server", 0) == 0)
        {
            ASSERT_EQ(49u, line.size()) << line;
        }
    }
    EXPECT_EQ(0u, count(">>> Connection closed <<<"));
}

// With two links and the buttons on link 2, a notification on link 1 is
// traced as data ("%d" as it stands) and answered with one write on link
// 2. Once link 2 has closed, the next server given id 2 gets no write
// before its discovery has found its data value, however many
// notifications link 1 brings meanwhile (a handle left in the row by the
// closed link would be written at once); then it gets them.
TEST_F(PeerClientDemo, ANotificationIsAnsweredOnTheSelectedLinkOnly)
{
    DataServer &first = add<DataServer>(1, 0);
    scan();
    ASSERT_TRUE(configured(first));
    DataServer &second = add<DataServer>(2, 0);
    open(second);
    ASSERT_TRUE(configured(second));
    ASSERT_EQ(1, connIdOf(first));
    ASSERT_EQ(2, connIdOf(second));
    buttonCode(APP_UI_BTN_1_MED);
    ASSERT_EQ(1u, count("ConnId for Button Press: 2\n"));

    const Bytes odd = {'v', 'a', 'l', 'u', 'e', ' ', '%', 'd', ' ', '%', 's', 0};
    ASSERT_TRUE(first.host().wait(first.host().notify(DataServer::kDataHandle, odd)));
    runFor(300 * kMs);
    EXPECT_EQ(1u, count("\nvalue %d %s\n"));
    EXPECT_EQ(1u, second.writes().size());
    EXPECT_TRUE(first.writes().empty());

    // Link 2 ends; a third server takes id 2.
    ASSERT_TRUE(second.host().wait(second.host().disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    EXPECT_EQ(0, DatcDataHandle(2)) << "the closed link's row";
    DataServer &third = add<DataServer>(3, 0);
    open(third);
    ASSERT_TRUE(runUntil([&] { return third.host().connected(); }, 5 * kSec));
    ASSERT_EQ(2, connIdOf(third));
    // Notifications from link 1 all through link 2's discovery.
    const sim::Time limit = board.clock().now() + 10 * kSec;
    while (third.host().cccValue(DataServer::kDataHandle) != 1 && board.clock().now() < limit)
    {
        first.host().notify(DataServer::kDataHandle, odd);
        runFor(30 * kMs);
    }
    // The client learns the data value's handle from its search of the
    // data service's characteristics (Read By Type from 0x200): no data
    // write comes before that search.
    sim::Time searched = 0;
    for (const auto &p : third.host().fixedChannelLog())
    {
        if (searched == 0 && p.cid == 4 && p.pdu.size() >= 3 && p.pdu[0] == 0x08 &&
            p.pdu[1] == 0x00 && p.pdu[2] == 0x02)
        {
            searched = p.time;
        }
    }
    ASSERT_NE(0, searched);
    for (const auto &w : third.host().writesReceived())
    {
        if (w.handle == DataServer::kDataHandle)
        {
            EXPECT_GT(w.time, searched) << "a write before the discovery found the handle";
        }
    }
    ASSERT_TRUE(configured(third));
    const size_t before = third.writes().size();
    ASSERT_TRUE(first.host().wait(first.host().notify(DataServer::kDataHandle, odd)));
    runFor(300 * kMs);
    EXPECT_EQ(before + 1, third.writes().size());
    EXPECT_EQ(1u, second.writes().size());
    // No row outside 1..8.
    EXPECT_EQ(0, DatcDataHandle(0));
    EXPECT_EQ(0, DatcDataHandle(9));
}

} // namespace
