// The patch manager against the EM9304 model: each scenario boots the radio
// and compares what was printed and the commands the EM9304 received with
// golden logs.
#include "em9304_init.h"
#include "em9304_patches.h"
#include "em9304_test_support.hpp"
#include "hci_drv_em9304.h"
#include "mv_hal_gpio.h"
#include "orvane2_regs.h"

namespace em9304test
{
namespace
{

using sim::em9304::Container;
using sim::em9304::Em9304Model;
using Log = std::vector<std::string>;

// The boot prints this first line in every scenario. kCpuReset and kComplete close the output both
// after a successful patch run and after a failed one.
const std::string kValid = "Valid em9304_patches file found\n";
const std::string kCpuReset = "EM9304 CPU Reset Successfully\n";
const std::string kComplete = "HciDrvRadioBoot complete\n";

// Lines of the reconciliation, as the driver prints them.
const std::string kOtpLine =
    "Patch #1: Container Address =    20000 Container Size = 1024 Container "
    "Type=11 Container ID=1 Container Version=1 Build Number=3089 User "
    "Build Number=0\n";

// Builds one "Applying Patch" line. index is the entry's position in g_pEm9304Patches, and the
// build number is fixed at 3089, the value every image container here carries.
std::string applying(int index, int type, int id, int version, int user)
{
    return "Applying Patch #" + std::to_string(index) + ": Container Type=" + std::to_string(type) +
           " Container ID=" + std::to_string(id) + " Container Version=" + std::to_string(version) +
           " Build Number=3089 User Build Number=" + std::to_string(user) + "\n";
}

// The stored containers in table order, written one after the other.
std::string applyingAll(bool withClocked)
{
    // The table order gives ids 24, 23, 43, 31, 77, 21, 20 at indices 0 to 6. Id 22 is applied
    // only when the MCU clocks the EM9304, and then as index 7.
    std::string s = applying(0, 11, 24, 1, 2) + applying(1, 11, 23, 1, 2) +
                    applying(2, 11, 43, 1, 0) + applying(3, 2, 31, 1, 0) +
                    applying(4, 5, 77, 2, 0) + applying(5, 11, 21, 1, 2) +
                    applying(6, 11, 20, 1, 2);
    if (withClocked)
    {
        s += applying(7, 11, 22, 1, 2);
    }
    return s;
}

Log writesAll(bool withClocked)
{
    // Each container opens with one FC27 record. Only containers 31 and 77 need continues, 8 and
    // 115 of them, and commandLog shows each run of continues as one count line.
    Log l = {"FC27 target 0 id 24",
             "FC27 target 0 id 23",
             "FC27 target 0 id 43",
             "FC27 target 0 id 31",
             "FC28 x8",
             "FC27 target 0 id 77",
             "FC28 x115",
             "FC27 target 0 id 21",
             "FC27 target 0 id 20"};
    if (withClocked)
    {
        l.push_back("FC27 target 0 id 22");
    }
    return l;
}

// The range is inclusive. For example, queries(1, 2) gives "FC34 01 00" and "FC34 02 00", with the
// index in hex and a second byte that is always 00.
Log queries(unsigned from, unsigned to)
{
    Log l;
    for (unsigned i = from; i <= to; i++)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "FC34 %02X 00", i);
        l.push_back(text);
    }
    return l;
}

Log cat(std::initializer_list<Log> parts)
{
    Log out;
    for (const Log &p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class Em9304InitTest : public Em9304Test
{
  protected:
    // Every container written is one of the images', byte for byte.
    void expectWrittenMatchReference()
    {
        // Containers with an image are the ones the driver wrote plus the ones preloaded from the
        // references. Each must match its reference, and the model's overall mismatch count must
        // also be zero.
        for (const Container &c : em.containers())
        {
            if (!c.image.empty())
            {
                EXPECT_TRUE(c.matchesReference) << "container " << int(c.id);
            }
        }
        EXPECT_EQ(em.referenceMismatches(), 0u);
    }
};

TEST_F(Em9304InitTest, EverythingPresentOnlyEnablesInstructionRamAndResetsTheCpu)
{
    // With all seven image containers already on the EM9304, the driver reconciles and writes none
    // of them. It still enables instruction RAM (FC2B 07) and resets the CPU, and it clears
    // applyPatch on every table entry.
    em.setContainers(containersWithAllPatches(false));
    boot();

    std::string reconcile;
    // Addresses follow the 4-byte packing of containersWithAllPatches. For example, 0x300060 plus
    // 51 rounds up to 52 and gives 0x300094, and 0x3002D0 plus 7400 gives 0x301FB8.
    const char *lines[] = {
        "Patch #2: Container Address =   300000 Container Size =   48 Container Type=11 Container "
        "ID=24 Container Version=1 Build Number=3089 User Build Number=2\n",
        "Patch #3: Container Address =   300030 Container Size =   47 Container Type=11 Container "
        "ID=23 Container Version=1 Build Number=3089 User Build Number=2\n",
        "Patch #4: Container Address =   300060 Container Size =   51 Container Type=11 Container "
        "ID=43 Container Version=1 Build Number=3089 User Build Number=0\n",
        "Patch #5: Container Address =   300094 Container Size =  569 Container Type=2 Container "
        "ID=31 Container Version=1 Build Number=3089 User Build Number=0\n",
        "Patch #6: Container Address =   3002D0 Container Size = 7400 Container Type=5 Container "
        "ID=77 Container Version=2 Build Number=3089 User Build Number=0\n",
        "Patch #7: Container Address =   301FB8 Container Size =   45 Container Type=11 Container "
        "ID=21 Container Version=1 Build Number=3089 User Build Number=2\n",
        "Patch #8: Container Address =   301FE8 Container Size =   44 Container Type=11 Container "
        "ID=20 Container Version=1 Build Number=3089 User Build Number=2\n",
    };
    for (const char *l : lines)
    {
        reconcile += l;
    }
    EXPECT_EQ(g_printed, kValid + "Number of patch containers on EM9304 excluding Patch#0: 8\n" +
                             kOtpLine + reconcile + kCpuReset + kComplete);
    // The indices 1 to 8 are queried in two full passes before sleep is re-enabled with FC2D 01.
    EXPECT_EQ(commandLog(em), cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
                                   queries(1, 8),
                                   queries(1, 8),
                                   {"FC2D 01", "FC2B 07", "FC32"}}));
    EXPECT_EQ(em.containersWritten(), 0u);
    EXPECT_EQ(em.cpuResets(), 1u);
    for (const em9304_container_info_t &c : g_pEm9304Patches)
    {
        EXPECT_FALSE(c.applyPatch) << int(c.containerID);
    }
}

TEST_F(Em9304InitTest, StaleUserContainerIsInvalidatedAndTheContainersWritten)
{
    // A user container with user build number 1 sits at the instruction-RAM base, where the image
    // containers belong. It is reported, invalidated with FC22 and then overwritten by the seven
    // images.
    Container user;
    user.address = Em9304Model::kIramBase;
    user.size = 0x100;
    user.buildNumber = 3089;
    user.userBuildNumber = 1;
    user.version = 1;
    user.type = 11;
    user.id = 99;
    std::vector<Container> store = Em9304Model::factoryContainers();
    store.push_back(user);
    em.setContainers(store);
    boot();

    EXPECT_EQ(g_printed,
              kValid + "Number of patch containers on EM9304 excluding Patch#0: 2\n" + kOtpLine +
                  "Patch #2: Container Address =   300000 Container Size =  256 Container Type=11 "
                  "Container ID=99 Container Version=1 Build Number=3089 User Build Number=1\n"
                  "Invalidating patch at 300000 status OK\n" +
                  applyingAll(false) + kCpuReset + kComplete);
    // The invalidation command goes out between the second query pass and the sleep re-enable. The
    // seven container writes follow the IRAM enable.
    EXPECT_EQ(commandLog(em),
              cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
                   queries(1, 2),
                   queries(1, 2),
                   {"FC22 00 00 30 00 33 39 6D 65 00 01 00 36", "FC2D 01", "FC2B 07"},
                   writesAll(false),
                   {"FC32"}}));
    // The count is 10: the two factory containers (Patch #0 and the one at 20000), the invalidated
    // user container, and the seven written.
    ASSERT_EQ(em.containers().size(), 10u);
    // Index 2 is the user container, appended after the two factory containers.
    EXPECT_TRUE(em.containers()[2].invalidated);
    EXPECT_EQ(em.containersWritten(), 7u);
    expectWrittenMatchReference();

    // The EM9304 keeps them: the next boot finds every container in place.
    em.clearCommands();
    g_printed.clear();
    boot();
    EXPECT_EQ(em.containersWritten(), 7u);
    EXPECT_EQ(commandLog(em), cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
                                   queries(1, 8),
                                   queries(1, 8),
                                   {"FC2D 01", "FC2B 07", "FC32"}}));
}

TEST_F(Em9304InitTest, PartNumber05WritesTheClockedContainerAndClocksTheEm9304)
{
    // Only the top byte of the part number becomes 0x05; the low 24 bits of the configured part
    // number are kept.
    chip.mcuctrl().setPartNumber(0x05000000u | (chip.config().partNumber & 0x00FFFFFFu));
    const sim::Time start = board.clock().now();
    boot();
    // The boot takes at least 500 ms of virtual time on this part.
    EXPECT_GE(board.clock().now() - start, 500 * sim::kNsPerMs) << "the oscillator settles";

    // Only the factory container is present, so the applying lines include index 7, container 22.
    EXPECT_EQ(g_printed, kValid + "Number of patch containers on EM9304 excluding Patch#0: 1\n" +
                             kOtpLine + applyingAll(true) + kCpuReset + kComplete);
    EXPECT_EQ(commandLog(em), cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
                                   queries(1, 1),
                                   queries(1, 1),
                                   {"FC2D 01", "FC2B 07"},
                                   writesAll(true),
                                   {"FC32"}}));
    EXPECT_EQ(em.containersWritten(), 8u);
    expectWrittenMatchReference();

    // The MCU's clock output (source 0x17) on pad 24, function 2; pads 30,
    // 35 and 36 driven low.
    EXPECT_EQ(chip.clkgen().clockOutput(), 0x17u | ORVANE2_CLKGEN_CLKOUT_CKEN);
    EXPECT_EQ(chip.gpio().padFunction(24), 2u);
    for (unsigned pad : {30u, 35u, 36u})
    {
        EXPECT_TRUE(chip.gpio().padDriven(pad) && !chip.gpio().padLevel(pad)) << pad;
    }
    // Shut down: the clock output stops, pad 24 keeps its function with
    // its output bit cleared.
    firmware([] { HciDrvRadioShutdown(); });
    EXPECT_EQ(chip.clkgen().clockOutput(), 0u);
    EXPECT_EQ(chip.gpio().padFunction(24), 2u);
    EXPECT_FALSE(chip.gpio().outputBit(24));
}

TEST_F(Em9304InitTest, OtherPartsNeitherWriteNorCountTheClockedContainer)
{
    // Container 22 on the EM9304 of an MCU that does not clock it: it is
    // not stale (a stored container has its identity) and not written.
    em.setContainers(containersWithAllPatches(true));
    // Container 22 is stored here, yet the boot ends with the CPU reset, no writes, no
    // invalidation and no clock output.
    boot();
    EXPECT_EQ(em.containersWritten(), 0u);
    EXPECT_EQ(chip.clkgen().clockOutput(), 0u);
    EXPECT_EQ(g_printed.find("Invalidating"), std::string::npos);
    EXPECT_EQ(commandLog(em).back(), "FC32");
}

TEST_F(Em9304InitTest, LastContinueAnsweredMoreStopsWithTheLastSegmentText)
{
    // Containers 0, 1 and 2 take a record each; container 3's ninth record
    // is its last continue, the twelfth patch command.
    em.forcePatchAnswer(11, EM9304_PATCH_ANSWER_MORE);
    // forcePatchAnswer counts patch records from zero. Containers 0 to 2 take records 0 to 2, and
    // container 3 takes record 3 for its write plus records 4 to 11 for its eight continues, so
    // index 11 is the last of them.
    boot();
    EXPECT_EQ(g_printed, kValid + "Number of patch containers on EM9304 excluding Patch#0: 1\n" +
                             kOtpLine + applying(0, 11, 24, 1, 2) + applying(1, 11, 23, 1, 2) +
                             applying(2, 11, 43, 1, 0) + applying(3, 2, 31, 1, 0) +
                             "Error Response to EM9304 Patch Continue (last patch segment)\n"
                             "EM9304 Patch Application Failed\n" +
                             kCpuReset + kComplete);
    // The failure stops the patch run after container 31, so 77, 21 and 20 are never written, but
    // the CPU reset still goes out.
    EXPECT_EQ(commandLog(em),
              cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
                   queries(1, 1),
                   queries(1, 1),
                   {"FC2D 01", "FC2B 07", "FC27 target 0 id 24", "FC27 target 0 id 23",
                    "FC27 target 0 id 43", "FC27 target 0 id 31", "FC28 x8", "FC32"}}));
}

TEST_F(Em9304InitTest, WrongAnswersToPatchRecords)
{
    struct Case
    {
        unsigned nth;
        uint8_t answer;
        const char *text;
    };
    // Index 0 is container 24's only record, and answers 0 and 3 are printed in parentheses. Index
    // 4 is container 31's first continue, which is printed as the next-to-last segment because
    // container 31 has more continues after it.
    const Case cases[] = {
        {0, 0, "Error Response (0)to EM9304 Patch Write\n"},
        {0, 3, "Error Response (3)to EM9304 Patch Write\n"},
        {4, 1, "Error Response to EM9304 Patch Continue (next to last patch segment)\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.text);
        // The factory store is restored for each case, because the previous case's boot may have
        // left containers on the model, which keeps them across boots.
        em.setContainers(Em9304Model::factoryContainers());
        em.clearCommands();
        g_printed.clear();
        em.forcePatchAnswer(c.nth, c.answer);
        boot();
        EXPECT_NE(g_printed.find(std::string(c.text) + "EM9304 Patch Application Failed\n" +
                                 kCpuReset + kComplete),
                  std::string::npos)
            << g_printed;
        // Whatever record fails, the boot ends with the CPU reset command.
        EXPECT_EQ(commandLog(em).back(), "FC32");
    }
}

TEST_F(Em9304InitTest, MissingOrMalformedRepliesStillResetTheCpu)
{
    const std::string queryFailed = "EM9304 Patching Query Failed.  Patch update not applied\n";
    struct Case
    {
        const char *name;
        std::function<void(Em9304Model &)> arrange;
        std::string text; // printed after the first line
        Log log;
    };
    // In each case the command log stops at the failing command and is followed only by FC32. The
    // boot still completes and sets radio_boot_complete.
    const Case cases[] = {
        {"sleep disable unanswered",
         [](Em9304Model &m) { m.dropReplies(0xFC2D, 1); },
         "No Response to EM9304 Sleep Disable\n" + queryFailed + kCpuReset,
         {"FC2D 00", "FC32"}},
        {"sleep disable malformed",
         [](Em9304Model &m) { m.malformNextReply(0xFC2D); },
         "Invalid Response to EM9304 Sleep Disable\n" + queryFailed + kCpuReset,
         {"FC2D 00", "FC32"}},
        {"OTP enable unanswered",
         [](Em9304Model &m) { m.dropReplies(0xFC2B, 1); },
         "No Response to EM9304 OTP Enable\n" + queryFailed + kCpuReset,
         {"FC2D 00", "FC2B 01", "FC32"}},
        {"query unanswered",
         [](Em9304Model &m) { m.dropReplies(0xFC34, 1); },
         "No Response to EM9304 Patch Query\n" + queryFailed + kCpuReset,
         {"FC2D 00", "FC2B 01", "FC34 00 00", "FC32"}},
        {"query malformed",
         [](Em9304Model &m) { m.malformNextReply(0xFC34); },
         "Invalid Response to EM9304 Patch Query\n" + queryFailed + kCpuReset,
         {"FC2D 00", "FC2B 01", "FC34 00 00", "FC32"}},
        {"patch write unanswered", [](Em9304Model &m) { m.dropReplies(0xFC27, 1); },
         "Number of patch containers on EM9304 excluding Patch#0: 1\n" + kOtpLine +
             applying(0, 11, 24, 1, 2) +
             "No Response to EM9304 Patch Write\nEM9304 Patch Application Failed\n" + kCpuReset,
         cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
              queries(1, 1),
              queries(1, 1),
              {"FC2D 01", "FC2B 07", "FC27 target 0 id 24", "FC32"}})},
        // No reply to the CPU reset is no error: the boot completes.
        {"CPU reset unanswered", [](Em9304Model &m) { m.dropReplies(0xFC32, 1); },
         "Number of patch containers on EM9304 excluding Patch#0: 1\n" + kOtpLine +
             applyingAll(false),
         cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
              queries(1, 1),
              queries(1, 1),
              {"FC2D 01", "FC2B 07"},
              writesAll(false),
              {"FC32"}})},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        em.setContainers(Em9304Model::factoryContainers());
        em.clearCommands();
        g_printed.clear();
        c.arrange(em);
        boot();
        EXPECT_EQ(g_printed, kValid + c.text + kComplete);
        EXPECT_EQ(commandLog(em), c.log);
        EXPECT_TRUE(radio_boot_complete);
    }
}

TEST_F(Em9304InitTest, InstructionRamAccessComesFirstOnlyForTargetMemory0)
{
    // The first boot leaves the table with applyPatch cleared, so entry 0 is flagged by hand
    // before applyEM9304Patches is called directly.
    em.setContainers(containersWithAllPatches(false));
    boot();
    em.clearCommands();
    g_printed.clear();
    uint32_t result = 0;
    // Only the next IRAM-enable reply is dropped, so the direct call fails right after FC2B 07 and
    // returns 1 without writing.
    em.dropReplies(0xFC2B, 1);
    firmware(
        [&]
        {
            g_pEm9304Patches[0].applyPatch = true;
            result = applyEM9304Patches(0, 0);
        });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(g_printed, "No Response to EM9304 IRAM Enable\n");
    EXPECT_EQ(commandLog(em), (Log{"FC2B 07"}));

    // Another target memory: no access command, the first record carries
    // that target (the EM9304 refuses it: OTP access is off).
    em.clearCommands();
    g_printed.clear();
    // Entry 0 is still flagged from the first call, so this call tries container 24 again. It
    // sends only its FC27 record, with target 1, which the EM9304 answers with error 0.
    firmware([&] { result = applyEM9304Patches(1, 24); });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(g_printed, applying(0, 11, 24, 1, 2) + "Error Response (0)to EM9304 Patch Write\n");
    EXPECT_EQ(commandLog(em), (Log{"FC27 target 1 id 24"}));
}

TEST_F(Em9304InitTest, AFailedInvalidationIsPrintedAndReconciliationGoesOn)
{
    // Unlike the stale-container scenario, the build number is left at the model's default.
    Container user;
    user.address = Em9304Model::kIramBase;
    user.size = 0x100;
    user.userBuildNumber = 1;
    user.version = 1;
    user.type = 11;
    user.id = 99;
    std::vector<Container> store = Em9304Model::factoryContainers();
    store.push_back(user);
    em.setContainers(store);
    // Without the FC22 reply the driver prints status 255 and goes on. All seven containers are
    // still written, and the model never marks the user container invalidated.
    em.dropReplies(0xFC22, 1);
    boot();
    EXPECT_NE(g_printed.find("Invalidating patch at 300000 status 255\n" + applyingAll(false)),
              std::string::npos)
        << g_printed;
    EXPECT_EQ(em.containersWritten(), 7u);
    EXPECT_FALSE(em.containers()[2].invalidated);
}

TEST_F(Em9304InitTest, HciV6InOtpGetsContainer77FirstWithResetsAround)
{
    // A type-3 container at OTP offset 0x400 is reported at 20400. It makes the driver write
    // container 77 on its own, reset the CPU and then reconcile again.
    Container v6;
    v6.address = Em9304Model::kOtpBase + 0x400;
    v6.size = 0x2000;
    v6.buildNumber = 3089;
    v6.version = 1;
    v6.type = 3;
    v6.id = 53;
    std::vector<Container> store = Em9304Model::factoryContainers();
    store.push_back(v6);
    em.setContainers(store);
    boot();

    const std::string v6Line = "Patch #2: Container Address =    20400 Container Size = 8192 "
                               "Container Type=3 Container ID=53 Container Version=1 Build "
                               "Number=3089 User Build Number=0\n";
    const std::string c77Line = "Patch #3: Container Address =   300000 Container Size = 7400 "
                                "Container Type=5 Container ID=77 Container Version=2 Build "
                                "Number=3089 User Build Number=0\n";
    std::string rest = applying(0, 11, 24, 1, 2) + applying(1, 11, 23, 1, 2) +
                       applying(2, 11, 43, 1, 0) + applying(3, 2, 31, 1, 0) +
                       applying(5, 11, 21, 1, 2) + applying(6, 11, 20, 1, 2);
    EXPECT_EQ(g_printed, kValid + "Number of patch containers on EM9304 excluding Patch#0: 2\n" +
                             "HCI v6 patch found in OTP\n" + applying(4, 5, 77, 2, 0) + kCpuReset +
                             "Number of patch containers on EM9304 excluding Patch#0: 3\n" +
                             kOtpLine + v6Line + c77Line + rest + kCpuReset + kComplete);
    // The first pass queries indices 1 to 2 only once, then writes container 77 without the sleep
    // and OTP commands and resets the CPU. The second pass sees 77 at 300000 among three
    // containers and writes the other six.
    EXPECT_EQ(commandLog(em),
              cat({{"FC2D 00", "FC2B 01", "FC34 00 00"},
                   queries(1, 2),
                   {"FC2B 07", "FC27 target 0 id 77", "FC28 x115", "FC32"},
                   {"FC2D 00", "FC2B 01", "FC34 00 00"},
                   queries(1, 3),
                   {"FC2D 01", "FC2B 07", "FC27 target 0 id 24", "FC27 target 0 id 23",
                    "FC27 target 0 id 43", "FC27 target 0 id 31", "FC28 x8", "FC27 target 0 id 21",
                    "FC27 target 0 id 20", "FC32"}}));
    // Held in reset twice by the query: before container 77 is written and
    // after the reconciliation.
    EXPECT_EQ(em.resets(), 2u);
    // The count is 7: container 77 in the first pass and the six others in the second.
    EXPECT_EQ(em.containersWritten(), 7u);
    expectWrittenMatchReference();
}

} // namespace
} // namespace em9304test
