// The EM9304 front end of the virtual board with its HCI sent to an external
// controller: the boot test image's runner with --h4-controller against
// sim-controller. The patch manager's vendor commands stay with the EM9304;
// the reset sequence reaches the external controller, whose address the
// image then reports, and the HCI log holds both and decodes in btmon.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "btsnoop_log.hpp"
#include "child_process.hpp"
#include "test_bytes.hpp"

namespace
{

TEST(Em9304ExternalController, ResetSequenceRunsAgainstSimController)
{
    const std::string dir = EM9304_TEST_DIR;
    const std::string socket = dir + "/em9304-ext-" + std::to_string(::getpid()) + ".sock";
    const std::string log = dir + "/em9304_external.btsnoop";
    testsupport::SimControllerProcess controller(
        {"--socket=" + socket, "--bdaddr=12:34:56:78:9A:BC", "--once"});
    ASSERT_TRUE(controller.ready()) << controller.output();

    testsupport::ChildProcess runner(SIM_EM9304_BOOT_PATH,
                                     {"--h4-controller=" + socket, "--hci-log=" + log}, "");
    const int runStatus = runner.wait();
    EXPECT_TRUE(WIFEXITED(runStatus) && WEXITSTATUS(runStatus) == 0) << runner.output();
    EXPECT_NE(runner.output().find("HciDrvRadioBoot complete"), std::string::npos)
        << runner.output();
    EXPECT_NE(runner.output().find("Reset sequence complete: BD address 12:34:56:78:9A:BC"),
              std::string::npos)
        << runner.output();
    // With its host gone, sim-controller ends by itself.
    const int controllerStatus = controller.wait();
    EXPECT_TRUE(WIFEXITED(controllerStatus) && WEXITSTATUS(controllerStatus) == 0);

    std::vector<testsupport::SnoopRecord> records;
    ASSERT_TRUE(testsupport::readSnoop(log, records));
    bool vendor = false, reset = false;
    for (const auto &r : records)
    {
        if (r.type == 1 && r.bytes.size() >= 2)
        {
            const unsigned opcode = testsupport::get16(r.bytes, 0);
            vendor = vendor || (opcode >> 10) == 0x3F;
            reset = reset || opcode == 0x0C03;
        }
    }
    EXPECT_TRUE(vendor && reset);
    bool found = false;
    const std::string text = testsupport::btmonDecode(log, found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(testsupport::btmonBrokenPackets(text).empty()) << text;
    EXPECT_NE(text.find("Address: 12:34:56:78:9A:BC"), std::string::npos);
}

} // namespace
