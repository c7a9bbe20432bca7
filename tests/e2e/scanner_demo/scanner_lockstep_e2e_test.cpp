// scanner_demo and ibeacon_demo as a user runs them: two runner processes on
// one medium in lockstep virtual time (lockstep_world.hpp), the iBeacon at rank
// 0 (address 00:00:00:00:00:01), the scanner at rank 1. The scanner finds
// the beacon between its advertising periods and traces it; what it traces
// is checked against the advertising reports its own HCI log shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "lockstep_world.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"

namespace
{

using testsupport::Bytes;

// The iBeacon frame of ibeacon_demo.
const Bytes kFrame = {0x02, 0x01, 0x06, 0x1A, 0xFF, 0x4C, 0x00, 0x02, 0x15, 0xE2,
                      0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2, 0xB0, 0x60, 0xD0,
                      0xF5, 0xA7, 0x10, 0x96, 0xE0, 0x00, 0x00, 0x00, 0x00, 0xC5};
const std::vector<uint8_t> kBeaconAddress = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(ScannerLockstep, TheScannerFindsTheIBeaconBetweenItsAdvertisingPeriods)
{
    // Eight cycles of 5 s advertising and a 200 ms scan.
    const testsupport::WorldRun w = testsupport::runLockstepWorld(
        "scanner-lockstep", {{"beacon", IBEACON_DEMO}, {"scanner", SCANNER_DEMO}},
        45 * sim::kNsPerSec);
    const testsupport::WorldImageRun &beacon = w.image("beacon"), &scanner = w.image("scanner");
    ASSERT_TRUE(w.ok) << w.error << "\n" << scanner.notes << beacon.notes;

    // The beacon as the scanner's controller heard it (once a scan: the
    // scanner filters duplicates): the frame, not connectable.
    std::vector<testsupport::SnoopRecord> recs;
    ASSERT_TRUE(testsupport::readSnoop(scanner.hciLog, recs));
    std::vector<int> rssis;
    for (const testsupport::SnoopAdvReport &r : testsupport::advertisingReports(recs))
    {
        if (r.address == kBeaconAddress)
        {
            EXPECT_EQ(3, r.eventType);
            EXPECT_EQ(kFrame, r.data);
            rssis.push_back(r.rssi);
        }
    }
    ASSERT_FALSE(rssis.empty()) << scanner.trace;

    // One find for each of those reports, in the same order: the seven
    // lines for the beacon with the report's RSSI, each while the scanner
    // is not advertising.
    const std::vector<std::string> lines = testsupport::traceLinesOf(scanner.trace);
    size_t finds = 0;
    bool advertising = false;
    for (size_t i = 0; i < lines.size(); i++)
    {
        if (lines[i] == ">>> Advertising started <<<" || lines[i] == ">>> Advertising stopped <<<")
        {
            advertising = lines[i] == ">>> Advertising started <<<";
            continue;
        }
        if (lines[i] != "eventType 0x3")
        {
            continue;
        }
        EXPECT_FALSE(advertising) << "a find while advertising, line " << i;
        ASSERT_LE(i + 7, lines.size());
        EXPECT_EQ("addrType 0x0", lines[i + 1]);
        EXPECT_EQ("addr[0-2] 0x01 00 00", lines[i + 2]);
        EXPECT_EQ("addr[3-5] 0x00 00 00", lines[i + 3]);
        ASSERT_LT(finds, rssis.size()) << "more finds than reports";
        EXPECT_EQ("rssi " + std::to_string(rssis[finds]), lines[i + 4]);
        EXPECT_EQ("Major 0", lines[i + 5]);
        EXPECT_EQ("Minor 0", lines[i + 6]);
        finds++;
    }
    EXPECT_EQ(rssis.size(), finds) << scanner.trace;
    // The beacon's first advertising state lasts 60 s: no stop in this run.
    EXPECT_EQ(0u, testsupport::occurrencesOf(beacon.trace, ">>> Advertising stopped <<<"));
    testsupport::removeWorldFiles(w);
}

} // namespace
