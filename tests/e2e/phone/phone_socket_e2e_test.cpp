// One pairing scenario, run twice: with the phones' hosts on the built-in
// controller engine in this process, and with them attached through
// sim-controller over its H4 sockets (the controllers and their radio in
// another process, in lockstep with this process's virtual time).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "sim/hci_link/h4_socket.hpp"
#include "child_process.hpp"
#include "two_phones.hpp"

namespace phonetest
{
namespace
{

// The two ways the scenario reaches its controllers; the suite's name generator turns each value
// into the suffix of its test names.
enum class Transport
{
    BuiltIn,
    SimController,
};

// Builds the watch and the phone for the transport given by the parameter, then waits until both
// report ready; each test starts with two ready, unconnected phones.
class SamePairingScenario : public ::testing::TestWithParam<Transport>
{
  protected:
    void SetUp() override
    {
        // Both sides are DisplayYesNo and require MITM protection, so LE pairing takes numeric
        // comparison, which the test drives through comparedNumber and confirmNumeric.
        PhoneConfig w = watchConfig(), p = phoneConfig();
        w.security.io = IoCapability::DisplayYesNo;
        p.security.io = IoCapability::DisplayYesNo;
        w.security.mitm = p.security.mitm = true;
        // Built in: both phones share the in-process medium `air`; the sockets, process and
        // session stay null.
        if (GetParam() == Transport::BuiltIn)
        {
            watch = std::make_unique<Phone>(air, w);
            phone = std::make_unique<Phone>(air, p);
        }
        else
        {
            // The process id in the socket paths keeps test processes running at the same time
            // from using the same paths.
            const std::string dir = PHONE_LOG_DIR;
            const std::string pid = std::to_string(::getpid());
            watchSocket = dir + "/watch-" + pid + ".sock";
            phoneSocket = dir + "/phone-" + pid + ".sock";
            // The phone's public address is its controller's; the watch uses
            // a static random one of its own.
            process = std::make_unique<testsupport::SimControllerProcess>(
                std::vector<std::string>{"--socket=" + watchSocket, "--socket=" + phoneSocket,
                                         "--bdaddr=00:1B:DC:00:00:0A", "--once"});
            // On failure the sim-controller's captured output is printed.
            ASSERT_TRUE(process->ready()) << process->output();
            session = std::make_unique<sim::hci_link::SimControllerSession>(clock);
            sim::hci_link::HciLink *wl = session->connect(watchSocket);
            sim::hci_link::HciLink *pl = session->connect(phoneSocket);
            ASSERT_TRUE(wl && pl) << session->error();
            // Here the phones are built on the session's HCI links and the clock, and `air` is
            // left unused.
            watch = std::make_unique<Phone>(clock, *wl, w);
            phone = std::make_unique<Phone>(clock, *pl, p);
        }
        failTestOnTimeout(*watch);
        failTestOnTimeout(*phone);
        // The phone's runner advances virtual time here, by at most one second (kNsPerSec).
        ASSERT_TRUE(phone->runUntil([&] { return watch->ready() && phone->ready(); },
                                    sim::kNsPerSec, "both phones to be ready"));
    }

    // The phones were built on links handed out by the session, so they go before it; only after
    // both are gone is the process waited on, and a signal or a non-zero exit fails the test.
    void TearDown() override
    {
        watch.reset();
        phone.reset();
        session.reset();
        if (process)
        {
            // With its hosts gone, sim-controller ends by itself.
            const int status = process->wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }

    // The advertising data is one Flags AD structure: length 2, type 0x01, value 0x06.
    // acceptConnection is requested before the phone connects, so it is pending when the link
    // comes up.
    void connect()
    {
        AdvertisingParameters adv;
        adv.data = {0x02, 0x01, 0x06};
        ASSERT_TRUE(watch->wait(watch->startAdvertising(adv)));
        auto accepted = watch->acceptConnection();
        ASSERT_TRUE(phone->wait(phone->connect(watch->address())));
        ASSERT_TRUE(watch->wait(accepted));
    }

    sim::Clock clock;
    sim::radio::Medium air{clock};
    std::unique_ptr<testsupport::SimControllerProcess> process;
    std::unique_ptr<sim::hci_link::SimControllerSession> session;
    std::string watchSocket, phoneSocket;
    std::unique_ptr<Phone> watch, phone;
};

// Pairs by numeric comparison, checks that both ends are bonded with Secure Connections and
// authentication, then reconnects and encrypts from the bond without pairing again.
TEST_P(SamePairingScenario, PairsBondsAndReconnectsEncrypted)
{
    // Both transports give the same identity: built in it comes from phoneConfig, through
    // sim-controller from its --bdaddr.
    EXPECT_EQ(phone->identity(), Address::publicAddress("00:1B:DC:00:00:0A"));
    connect();
    auto pairing = phone->pair();
    ASSERT_TRUE(phone->runUntil([&] { return phone->comparedNumber() && watch->comparedNumber(); },
                                sim::kNsPerSec, "the numbers to compare"));
    EXPECT_EQ(*phone->comparedNumber(), *watch->comparedNumber());
    phone->confirmNumeric(true);
    watch->confirmNumeric(true);
    ASSERT_TRUE(phone->wait(pairing));
    // The phone's request can complete before the watch records its own result, so that is waited
    // for separately.
    ASSERT_TRUE(watch->runUntil([&] { return watch->pairing().has_value(); }, sim::kNsPerSec,
                                "the watch's result"));
    for (Phone *p : {phone.get(), watch.get()})
    {
        ASSERT_TRUE(p->pairing()->ok()) << p->name() << ": " << toString(*p->pairing());
        EXPECT_TRUE(p->pairing()->secureConnections);
        EXPECT_TRUE(p->pairing()->authenticated);
        EXPECT_EQ(p->bonds().size(), 1u);
    }
    ASSERT_TRUE(phone->wait(phone->exchangeMtu(247)));
    EXPECT_EQ(phone->link()->mtu, 247);
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    EXPECT_EQ(phone->services().size(), 2u); // GAP and GATT

    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(watch->runUntil([&] { return !watch->connected(); }, sim::kNsPerSec,
                                "the watch to see the link close"));
    connect();
    // On the new link encryption uses the stored bond; a pairings count still at 1 shows that no
    // second pairing ran.
    auto e = phone->encrypt();
    ASSERT_TRUE(phone->wait(e));
    EXPECT_TRUE(e->ok);
    ASSERT_TRUE(watch->runUntil([&] { return watch->link()->encrypted; }, sim::kNsPerSec,
                                "the watch's encryption"));
    EXPECT_TRUE(phone->link()->authenticated);
    EXPECT_EQ(phone->pairings().size(), 1u);
    // Only the sim-controller run has a session; a non-zero advances count shows that virtual time
    // moved through it.
    if (session)
    {
        EXPECT_TRUE(session->ok()) << session->error();
        EXPECT_GT(session->advances(), 0u);
    }
    expectCleanDecode(phone->config().snoopPath);
    expectCleanDecode(watch->config().snoopPath);
}

// Yields names such as Phones/SamePairingScenario.PairsBondsAndReconnectsEncrypted/BuiltIn.
INSTANTIATE_TEST_SUITE_P(Phones, SamePairingScenario,
                         ::testing::Values(Transport::BuiltIn, Transport::SimController),
                         [](const ::testing::TestParamInfo<Transport> &i)
                         { return i.param == Transport::BuiltIn ? "BuiltIn" : "SimController"; });

// A short scenario through sim-controller, run twice: the phone's HCI log is
// the same byte for byte (the lockstep leaves nothing to the wall clock).
std::vector<uint8_t> runThroughSimController(const std::string &tag)
{
    const std::string dir = PHONE_LOG_DIR;
    // The tag keeps the two runs' sockets and logs apart.
    const std::string base = dir + "/repeat-" + tag + "-" + std::to_string(::getpid());
    testsupport::SimControllerProcess process(
        {"--socket=" + base + "-w.sock", "--socket=" + base + "-p.sock", "--once"});
    EXPECT_TRUE(process.ready()) << process.output();
    sim::Clock clock;
    {
        // The session and phones live in this block, so they are destroyed before process.wait(),
        // and sim-controller run with --once can end.
        sim::hci_link::SimControllerSession session(clock);
        sim::hci_link::HciLink *wl = session.connect(base + "-w.sock");
        sim::hci_link::HciLink *pl = session.connect(base + "-p.sock");
        // An empty result fails the test's size check.
        if (wl == nullptr || pl == nullptr)
        {
            ADD_FAILURE() << session.error();
            return {};
        }
        PhoneConfig w = watchConfig(), p = phoneConfig();
        // Only the phone's log goes to the compared path; the watch keeps its default log.
        p.snoopPath = base + ".btsnoop";
        Phone watch(clock, *wl, w), phone(clock, *pl, p);
        failTestOnTimeout(watch);
        failTestOnTimeout(phone);
        AdvertisingParameters adv;
        adv.data = {0x02, 0x01, 0x06};
        EXPECT_TRUE(phone.runUntil([&] { return watch.ready() && phone.ready(); }, sim::kNsPerSec,
                                   "ready"));
        EXPECT_TRUE(watch.wait(watch.startAdvertising(adv)));
        EXPECT_TRUE(phone.wait(phone.connect(watch.address())));
        EXPECT_TRUE(phone.wait(phone.pair()));
        EXPECT_TRUE(phone.wait(phone.disconnect()));
    }
    process.wait();
    std::ifstream f(base + ".btsnoop", std::ios::binary);
    // A missing or unreadable file yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(SimControllerLockstep, RunsRepeatByteForByte)
{
    const auto first = runThroughSimController("a");
    const auto second = runThroughSimController("b");
    // The size check keeps two empty logs from passing as equal.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace phonetest
