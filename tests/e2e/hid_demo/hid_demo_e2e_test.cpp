// hid_demo as flashed, in the radio task of the RTOS shell on its virtual
// board, with the phone peer (BlueZ's host) as the HID host: the image's
// rows, its advertising, the report map as a host parses it, the test keys
// from the board's buttons, boot protocol, the battery and output reports,
// and the one-report-in-flight rule when the stack cannot send.
#include "image_fixture.hpp"

#include <map>

#include "app_ui.h"
#include "bring_up_rows.hpp"
#include "held_buffers.hpp"
#include "hidapp_api.h"
#include "mv_rtos_shell_orvane2.h"
#include "rtos_image_rows.hpp"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kInfo = 0x52, kMap = 0x54, kProtocolMode = 0x73;
constexpr uint16_t kBootKb = 0x59, kBootKbCcc = 0x5A;
constexpr uint16_t kRemote = 0x61, kRemoteCcc = 0x62;
constexpr uint16_t kKeyboard = 0x65, kKeyboardCcc = 0x66;
constexpr uint16_t kMouse = 0x69, kMouseCcc = 0x6A;
constexpr uint16_t kOutput = 0x6D;
constexpr uint16_t kBattLevel = 0x76;
const Bytes kNotify = {0x01, 0x00};

// Board buttons: 1 (BTN3) sends the key, 2 (BTN4) selects the next.
constexpr unsigned kSendButton = 1, kNextButton = 2;

const char *const kKeyTexts[] = {
    "HidApp Test Button: Remote Play/Pause",  "HidApp Test Button: Remote Scan Next",
    "HidApp Test Button: Remote Scan Previous", "HidApp Test Button: Remote Volume Down",
    "HidApp Test Button: Remote Volume Up",   "HidApp Test Button: Mouse Left",
    "HidApp Test Button: Mouse Right",        "HidApp Test Button: Keyboard Up",
    "HidApp Test Button: Keyboard Down",      "HidApp Test Button: Keyboard Left",
    "HidApp Test Button: Keyboard Right",
};

// The report map as a host reads it: the bits of each (report id, main
// item) and the usages of the data fields, from the HID items alone.
struct ReportField
{
    uint32_t bitOffset;
    uint16_t usage;
};
struct ParsedMap
{
    // (id, 1 input / 2 output / 3 feature) -> bits
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> bits;
    // id -> data fields of its input report with a usage of their own
    std::map<uint8_t, std::vector<ReportField>> inputUsages;
    bool wellFormed = true;
};

ParsedMap parseReportMap(const Bytes &map)
{
    ParsedMap out;
    uint32_t size = 0, count = 0;
    uint8_t id = 0;
    int depth = 0;
    std::vector<uint16_t> usages;
    size_t i = 0;
    while (i < map.size())
    {
        const uint8_t prefix = map[i];
        const size_t len = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + len > map.size())
        {
            out.wellFormed = false;
            break;
        }
        uint32_t data = 0;
        for (size_t k = 0; k < len; k++)
        {
            data |= uint32_t(map[i + 1 + k]) << (8 * k);
        }
        i += 1 + len;
        const uint8_t tag = prefix & 0xFC;
        uint8_t mainType = 0;
        switch (tag)
        {
            case 0x74: size = data; break;  // Report Size
            case 0x94: count = data; break; // Report Count
            case 0x84: id = uint8_t(data); break;
            case 0x08: usages.push_back(uint16_t(data)); break;
            case 0xA0: depth++; break; // Collection
            case 0xC0: depth--; break; // End Collection
            case 0x80: mainType = 1; break;
            case 0x90: mainType = 2; break;
            case 0xB0: mainType = 3; break;
            default: break;
        }
        if (mainType != 0)
        {
            uint32_t &bits = out.bits[{id, mainType}];
            if (mainType == 1 && (data & 1) == 0 && !usages.empty())
            {
                for (uint32_t f = 0; f < count && f < usages.size(); f++)
                {
                    out.inputUsages[id].push_back({bits + f * size, usages[f]});
                }
            }
            bits += size * count;
        }
        if (mainType != 0 || tag == 0xA0)
        {
            usages.clear();
        }
    }
    if (depth != 0)
    {
        out.wellFormed = false;
    }
    return out;
}

class HidDemo : public testsupport::Orvane2Image
{
  protected:
    // The host connects, pairs and turns on the three report inputs.
    void connectPairAndSubscribe()
    {
        addPhone();
        ASSERT_TRUE(imageSays("HidApp got evt 33\n")); // advertising
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        ASSERT_TRUE(phone->wait(phone->pair()));
        ASSERT_TRUE(phone->pairing()->ok());
        for (uint16_t ccc : {kRemoteCcc, kKeyboardCcc, kMouseCcc})
        {
            write(ccc, kNotify);
        }
    }
    void write(uint16_t handle, const Bytes &value)
    {
        const RequestPtr w = phone->write(handle, value);
        ASSERT_TRUE(phone->wait(w));
        ASSERT_TRUE(w->ok) << handle << " refused with " << int(w->attError);
    }
    Bytes read(uint16_t handle)
    {
        const RequestPtr r = phone->read(handle);
        EXPECT_TRUE(phone->wait(r));
        EXPECT_TRUE(r->ok) << handle << " refused with " << int(r->attError);
        return r->value;
    }
    // A board button pressed and released, and its action done (the shell
    // polls the buttons every tick and debounces).
    void press(unsigned button)
    {
        const std::string text = button == kSendButton ? "Got Button 3 Press\n" : "Got Button 4 Press\n";
        const size_t before = count(text);
        evb->setButton(button, true);
        runFor(200 * kMs);
        evb->setButton(button, false);
        ASSERT_TRUE(imageSays(text, before + 1, kSec));
        runFor(200 * kMs);
    }
    std::vector<Bytes> on(uint16_t handle)
    {
        std::vector<Bytes> v;
        for (const ReceivedValue &r : phone->receivedOn(handle))
        {
            v.push_back(r.value);
        }
        return v;
    }
};

TEST_F(HidDemo, TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"FreeRTOS hid Example:\nOrvane2Blue EVB button HID function definition:\n"
                  "BTN3 is to send key, BTN4 is to adjust what key to send.\n",
                  "Running setup tasks...\r\n", "RadioTask: setup\r\n",
                  "HciDrvRadioBoot complete\n", "Starting hid demo:\n\n", "HidAppHandlerInit\n",
                  ">>> Reset complete <<<\n"}))
        << trace();
    // Advertising starts without a UI line of its own.
    runFor(2 * kSec);
    EXPECT_EQ(0u, count(">>> Advertising started <<<"));
    EXPECT_EQ(1u, count("HidApp got evt 33\n"));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("hid_demo",
                                 {{"HidAppHandler", HidAppHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler},
                                  {"button_handler", button_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"button_handler", &ButtonHandlerId}}));
    testsupport::RtosImage shell;
    shell.startFunctions = {{"HidAppStart", HidAppStart}};
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow("hid_demo"), shell));
}

TEST_F(HidDemo, AdvertisesTheHidServiceAndItsName)
{
    addPhone();
    runFor(3 * kSec);
    const testsupport::HeardAdvertising heard =
        advertisingIn(scanReports(*phone, 1 * kSec, true, 0x60, 0x60));
    EXPECT_EQ((Bytes{0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00, 0x03, 0x03, 0x12, 0x18}), heard.adv);
    EXPECT_EQ((Bytes{0x08, 0x09, 'H', 'I', 'D', ' ', 'A', 'p', 'p'}), heard.scanRsp);
}

// The host reads the HID information and the report map over the
// encrypted link; parsed item by item, the map declares the reports the
// application sends: report 1 one byte of remote keys (Play/Pause on bit 0,
// Scan Next 2, Scan Previous 3, Volume Down 4, Volume Up 5), report 2 an
// 8-byte keyboard input with a 1-byte output (LEDs) and a 1-byte feature,
// report 3 a 3-byte mouse input.
TEST_F(HidDemo, TheReportMapDeclaresTheReportsSent)
{
    connectPairAndSubscribe();
    EXPECT_EQ((Bytes{0x11, 0x01, 0x00, 0x00}), read(kInfo));
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    const RequestPtr r = phone->readLong(kMap);
    ASSERT_TRUE(phone->wait(r));
    ASSERT_TRUE(r->ok);
    const ParsedMap map = parseReportMap(r->value);
    EXPECT_TRUE(map.wellFormed);
    const std::map<std::pair<uint8_t, uint8_t>, uint32_t> expected = {
        {{1, 1}, 8}, {{2, 1}, 64}, {{2, 2}, 8}, {{2, 3}, 8}, {{3, 1}, 24}};
    EXPECT_EQ(expected, map.bits);
    const std::vector<std::pair<uint32_t, uint16_t>> remote = {
        {0, 0xCD}, {2, 0xB5}, {3, 0xB6}, {4, 0xEA}, {5, 0xE9}};
    ASSERT_EQ(remote.size(), map.inputUsages.at(1).size());
    for (size_t i = 0; i < remote.size(); i++)
    {
        EXPECT_EQ(remote[i].first, map.inputUsages.at(1)[i].bitOffset) << i;
        EXPECT_EQ(remote[i].second, map.inputUsages.at(1)[i].usage) << i;
    }
}

// A host that follows HID over GATT finds each report by the (id, type)
// its Report Reference names, whenever the map uses report ids: every
// report characteristic of the HID service carries one reference, the
// references name exactly the reports the map declares, each once, and a
// report's properties fit its type (input notifies, output takes writes,
// feature is read and written).
TEST_F(HidDemo, EveryReportReferenceNamesAReportTheMapDeclares)
{
    connectPairAndSubscribe();
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    const RequestPtr m = phone->readLong(kMap);
    ASSERT_TRUE(phone->wait(m));
    ASSERT_TRUE(m->ok);
    const ParsedMap map = parseReportMap(m->value);
    ASSERT_TRUE(map.wellFormed);
    ASSERT_FALSE(map.bits.empty());

    const Uuid hidService = Uuid::of16(0x1812), report = Uuid::of16(0x2A4D),
               reference = Uuid::of16(0x2908);
    std::map<std::pair<uint8_t, uint8_t>, uint16_t> found; // (id, type) -> value handle
    size_t reports = 0;
    for (const gatt::DiscoveredService &svc : phone->services())
    {
        if (svc.uuid != hidService)
        {
            continue;
        }
        for (const gatt::DiscoveredCharacteristic &ch : svc.characteristics)
        {
            if (ch.uuid != report)
            {
                continue;
            }
            reports++;
            std::vector<uint16_t> refs;
            for (const gatt::DiscoveredDescriptor &d : ch.descriptors)
            {
                if (d.uuid == reference)
                {
                    refs.push_back(d.handle);
                }
            }
            ASSERT_EQ(1u, refs.size()) << "report " << ch.valueHandle;
            const Bytes ref = read(refs[0]);
            ASSERT_EQ(2u, ref.size()) << "reference " << refs[0];
            const std::pair<uint8_t, uint8_t> key{ref[0], ref[1]};
            EXPECT_TRUE(map.bits.count(key) == 1)
                << "report " << ch.valueHandle << " names id " << int(ref[0]) << " type "
                << int(ref[1]) << ", which the map does not declare";
            EXPECT_TRUE(found.emplace(key, ch.valueHandle).second)
                << "id " << int(ref[0]) << " type " << int(ref[1]) << " named twice";
            switch (ref[1])
            {
                case 1:
                    EXPECT_NE(0, ch.properties & gatt::prop::kNotify) << ch.valueHandle;
                    break;
                case 2:
                    EXPECT_NE(0, ch.properties & gatt::prop::kWrite) << ch.valueHandle;
                    break;
                case 3:
                    EXPECT_EQ(gatt::prop::kRead | gatt::prop::kWrite,
                              ch.properties & (gatt::prop::kRead | gatt::prop::kWrite))
                        << ch.valueHandle;
                    break;
                default:
                    ADD_FAILURE() << "type " << int(ref[1]) << " at " << ch.valueHandle;
            }
        }
    }
    EXPECT_EQ(map.bits.size(), reports) << "one report characteristic per report of the map";
    for (const auto &[key, bits] : map.bits)
    {
        EXPECT_EQ(1u, found.count(key)) << "the map's report id " << int(key.first) << " type "
                                        << int(key.second) << " has no characteristic";
    }
    // The keyboard's LEDs, written where the host finds report 2's output.
    ASSERT_EQ(1u, found.count({2, 2}));
    EXPECT_EQ(kOutput, found.at({2, 2}));
    write(found.at({2, 2}), {0x02});
    EXPECT_EQ(Bytes{0x02}, read(kOutput));
}

// A host that chose boot protocol leaves with its link: the next link
// starts in report protocol, and the keyboard key goes out as report 2.
TEST_F(HidDemo, EachLinkStartsInReportProtocol)
{
    connectPairAndSubscribe();
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kProtocolMode, {0x00})));
    runFor(200 * kMs);
    ASSERT_EQ(Bytes{0x00}, read(kProtocolMode));
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays("HidApp got evt 40\n"));

    ASSERT_TRUE(imageSays("HidApp got evt 33\n", 2));
    ASSERT_TRUE(phone->wait(phone->connect(image())));
    const RequestPtr e = phone->encrypt();
    ASSERT_TRUE(phone->wait(e));
    ASSERT_TRUE(e->ok) << "status " << int(e->hciStatus);
    EXPECT_EQ(Bytes{0x01}, read(kProtocolMode));
    write(kKeyboardCcc, kNotify);
    for (int i = 0; i < 7; i++)
    {
        buttonCode(APP_UI_BTN_2_SHORT); // to Keyboard Up
    }
    buttonCode(APP_UI_BTN_1_SHORT);
    runFor(300 * kMs);
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00}, Bytes(8, 0)}),
              on(kKeyboard));
    EXPECT_TRUE(on(kBootKb).empty());
}

// Button 2 steps through the eleven keys and comes back to the first;
// button 1 sends the selected key's press, then its release once the press
// is confirmed: remote, mouse and keyboard each on their own report.
TEST_F(HidDemo, TheBoardButtonsSelectAndSendTheTestKeys)
{
    connectPairAndSubscribe();
    // The shell polls the buttons from 2 s after its start on.
    runUntil([&] { return board.clock().now() >= 2500 * kMs; }, 3 * kSec);
    for (unsigned i = 1; i <= 11; i++)
    {
        press(kNextButton);
        const std::string text = std::string(kKeyTexts[i % 11]) + "\n";
        EXPECT_EQ(1u, count(text)) << text;
    }
    EXPECT_EQ(11u, count("Got Button 4 Press\n"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"HidApp Test Button: Keyboard Right\n", "HidApp Test Button: Remote Play/Pause\n"}));

    press(kSendButton);
    EXPECT_EQ(1u, count("Got Button 3 Press\n"));
    EXPECT_EQ(1u, count("HidApp: Test Button Sent\n"));
    EXPECT_EQ((std::vector<Bytes>{{0x01}, {0x00}}), on(kRemote));

    for (int i = 0; i < 5; i++)
    {
        press(kNextButton); // to Mouse Left
    }
    press(kSendButton);
    EXPECT_EQ((std::vector<Bytes>{{0x01, 0x00, 0x00}, {0x00, 0x00, 0x00}}), on(kMouse));

    press(kNextButton);
    press(kNextButton); // to Keyboard Up
    press(kSendButton);
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00}, Bytes(8, 0)}),
              on(kKeyboard));
    EXPECT_EQ(2u, on(kRemote).size()) << "no other report moved";
    EXPECT_EQ(3u, count("HidApp: Test Button Sent\n"));
}

// In boot protocol (the host wrote 0 to the protocol mode) the keyboard
// goes out as the boot keyboard input, and only once its CCC is on.
TEST_F(HidDemo, InBootProtocolTheKeyboardNeedsTheBootCcc)
{
    connectPairAndSubscribe();
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kProtocolMode, {0x00})));
    runFor(200 * kMs);
    EXPECT_EQ(Bytes{0x00}, read(kProtocolMode));
    for (int i = 0; i < 7; i++)
    {
        buttonCode(APP_UI_BTN_2_SHORT); // to Keyboard Up
    }
    buttonCode(APP_UI_BTN_1_SHORT);
    runFor(300 * kMs);
    EXPECT_TRUE(phone->received().empty()) << "the boot keyboard's CCC is off";

    write(kBootKbCcc, kNotify);
    buttonCode(APP_UI_BTN_1_SHORT);
    runFor(300 * kMs);
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00}, Bytes(8, 0)}),
              on(kBootKb));
    EXPECT_TRUE(on(kKeyboard).empty());
}

// The battery level is read (100 %) at its place after the HID group; an
// output report (the keyboard's LEDs) is accepted.
TEST_F(HidDemo, ServesTheBatteryLevelAndTakesOutputReports)
{
    connectPairAndSubscribe();
    EXPECT_EQ(Bytes{0x64}, read(kBattLevel));
    write(kOutput, {0x01});
    EXPECT_EQ(Bytes{0x01}, read(kOutput));
}

// A keyboard event with eight keys sends the first six.
TEST_F(HidDemo, AKeyboardEventSendsAtMostSixKeys)
{
    connectPairAndSubscribe();
    evb->callInImage(
        []
        {
            const uint8_t keys[8] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
            HidAppKeyboardReportEvent(0x02, keys, 8);
        },
        "keyboard event");
    runFor(300 * kMs);
    EXPECT_EQ((std::vector<Bytes>{{0x02, 0x00, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}}),
              on(kKeyboard));
}

// A notification the stack cannot send (no buffer) is confirmed with an
// error: that report is lost, but nothing is in flight any more, so the
// next report goes out.
TEST_F(HidDemo, AfterAFailedConfirmationTheNextReportGoesOut)
{
    connectPairAndSubscribe();
    evb->callInImage(
        []
        {
            testsupport::holdEveryBuffer();
            HidAppRemoteReportEvent(0x01);
            testsupport::releaseHeldBuffers();
        },
        "a report while no buffer is free");
    runFor(300 * kMs);
    EXPECT_TRUE(imageSays("HidApp got evt 15\n"));
    EXPECT_TRUE(on(kRemote).empty());

    evb->callInImage([] { HidAppRemoteReportEvent(0x04); }, "the next report");
    runFor(300 * kMs);
    EXPECT_EQ((std::vector<Bytes>{{0x04}}), on(kRemote));
}

// Every buffer of every pool held for 100 ms with the link up (a stack
// busy elsewhere): the device waits for buffers without stopping time, and
// once they are free again it serves the phone as before.
TEST_F(HidDemo, HoldingEveryBufferForAWhileDoesNotStopTheDevice)
{
    connectPairAndSubscribe();
    evb->callInImage(testsupport::holdEveryBuffer, "every buffer taken");
    const sim::Time before = board.clock().now();
    runFor(100 * kMs);
    EXPECT_GE(board.clock().now(), before + 100 * kMs);
    evb->callInImage(testsupport::releaseHeldBuffers, "the buffers freed");
    runFor(300 * kMs);
    ASSERT_TRUE(phone->connected());
    EXPECT_EQ(Bytes{0x64}, read(kBattLevel));
    evb->callInImage([] { HidAppRemoteReportEvent(0x04); }, "a report");
    runFor(300 * kMs);
    EXPECT_EQ((std::vector<Bytes>{{0x04}}), on(kRemote));
}

} // namespace
