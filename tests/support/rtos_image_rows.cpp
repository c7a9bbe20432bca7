/*
 * Holds the expected settings of each RTOS shell image and compares a running image's shell record
 * against them. rtosImageRow finds a row by image name. checkRtosImage reads the record from
 * mv_rtos_shell_image() and the kernel heap size, and returns one line per difference. An empty
 * result means everything matched. When the record leaves the trace banner or the radio stack size
 * unset, the shell's defaults are compared instead.
 */
#include "rtos_image_rows.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "freertos_heap.h"

namespace testsupport
{

namespace
{

constexpr uint8_t kBtn1Short = 2; // APP_UI_BTN_1_SHORT
constexpr uint8_t kBtn2Short = 7; // APP_UI_BTN_2_SHORT
constexpr uint32_t kHeap = 16384;
// Ten times kHeap, 160 KiB, for the voice image.
constexpr uint32_t kVoiceHeap = 163840;
constexpr uint16_t kStack = 512;
// Stack sizes are in words, so 0x3400 is 13312 words.
constexpr uint16_t kVoiceStack = 0x3400;
// A mask with the low 11 bits set; kFiveBanks sets the low 5.
constexpr uint32_t kAllBanks = 0x7FF;
constexpr uint32_t kFiveBanks = 0x1F;
// The trace banner of every row except hid_demo, which has its own.
const char *const kTrace = "Starting davuzidir trace:\n\n";

// The shell's table, and the shell's own test images.
const std::vector<RtosImageRow> kRows = {
    {"voice_remote_demo",
     "FreeRTOS VOLE Example\n",
     0,
     "VoleStart",
     {{"Got Button 0 Press\n", kBtn1Short},
      {"Got Button 1 Press\n", kBtn2Short},
      {"Got Button 2 Press\n", 0}},
     kVoiceHeap,
     kVoiceStack,
     kTrace},
    {"xfer_client_demo",
     "FreeRTOS MVDTP Example\n",
     kAllBanks,
     "MvdtpcStart",
     {},
     kHeap,
     kStack,
     kTrace},
    {"notify_client_demo",
     "FreeRTOS MVDTP Example\n",
     kFiveBanks,
     "AncsStart",
     {},
     kHeap,
     kStack,
     kTrace},
    {"ota_blinky_demo",
     "FreeRTOS MVOTA Blinky Example\n",
     kFiveBanks,
     "MvotaStart",
     {},
     kHeap,
     kStack,
     kTrace},
    {"xfer_server_demo",
     "FreeRTOS MVDTP Example\n",
     kAllBanks,
     "MvdtpStart",
     {},
     kHeap,
     kStack,
     kTrace},
    {"ota_server_demo",
     "FreeRTOS Fit MVOTA Example\n",
     kFiveBanks,
     "MvotaStart",
     {},
     kHeap,
     kStack,
     kTrace},
    {"hid_demo",
     "FreeRTOS hid Example:\n"
     "Orvane2Blue EVB button HID function definition:\n"
     "BTN3 is to send key, BTN4 is to adjust what key to send.\n",
     kFiveBanks,
     "HidAppStart",
     {{"Got Button 1 Press\n", 0},
      {"Got Button 3 Press\n", kBtn1Short},
      {"Got Button 4 Press\n", kBtn2Short}},
     kHeap,
     kStack,
     "Starting hid demo:\n\n"},
    {"fit_rtos_demo", "FreeRTOS Fit Example\n", kFiveBanks, "FitStart", {}, kHeap, kStack, kTrace},
    // The shell's test images: the HID image's buttons on Orvane2, the voice
    // image's on Orvane3.
    {"rtos_shell",
     "FreeRTOS shell test image\n",
     kFiveBanks,
     "RtosShellTestStart",
     {{"Got Button 1 Press\n", 0},
      {"Got Button 3 Press\n", kBtn1Short},
      {"Got Button 4 Press\n", kBtn2Short}},
     kHeap,
     kStack,
     kTrace},
    {"rtos_shell_o3",
     "FreeRTOS shell test image\n",
     0,
     "RtosShellTestStart",
     {{"Got Button 0 Press\n", kBtn1Short},
      {"Got Button 1 Press\n", kBtn2Short},
      {"Got Button 2 Press\n", 0}},
     kHeap,
     kStack,
     kTrace},
};

// Uppercase hex with a 0x prefix: 31 gives "0x1F".
std::string hex(uint32_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

void checkButtons(const RtosImageRow &row, const mv_rtos_shell_image_t &record,
                  std::vector<std::string> &out)
{
    // When either side has no buttons, only a mismatch in having buttons at all is reported.
    if (row.buttons.empty() || record.psButtons == nullptr)
    {
        if (row.buttons.empty() != (record.psButtons == nullptr))
        {
            out.push_back(row.buttons.empty() ? "the image has buttons, the row none"
                                              : "the image has no buttons");
        }
        return;
    }
    // Only as many record entries as the row lists are read, so the record's array must be at
    // least that long.
    for (unsigned i = 0; i < row.buttons.size(); i++)
    {
        const mv_shell_button_action_t &action = record.psButtons[i];
        // A null text is compared as an empty string.
        const std::string text = action.pcText != nullptr ? action.pcText : "";
        if (text != row.buttons[i].text || action.ui8BtnCode != row.buttons[i].code)
        {
            out.push_back("button " + std::to_string(i) + " prints \"" + text + "\" with code " +
                          std::to_string(action.ui8BtnCode) + ", the row says \"" +
                          row.buttons[i].text + "\" with " + std::to_string(row.buttons[i].code));
        }
    }
}

} // namespace

const RtosImageRow &rtosImageRow(const std::string &image)
{
    for (const RtosImageRow &row : kRows)
    {
        if (row.image == image)
        {
            return row;
        }
    }
    // An unknown name adds a non-fatal failure and returns a static empty row, so the caller still
    // gets a valid reference; checks against it then report differences.
    ADD_FAILURE() << "no RTOS shell row for " << image;
    static const RtosImageRow kNone{};
    return kNone;
}

std::vector<std::string> checkRtosImage(const RtosImageRow &row, const RtosImage &image)
{
    std::vector<std::string> out;
    const mv_rtos_shell_image_t *const record = mv_rtos_shell_image();
    if (record == nullptr)
    {
        // A null record means the shell never started, and nothing else is checked.
        out.push_back("the image has not started the RTOS shell");
        return out;
    }
    // A null banner counts as different.
    if (record->pcBanner == nullptr || row.banner != record->pcBanner)
    {
        out.push_back("the banner differs");
    }
    // A null trace banner falls back to MV_RTOS_SHELL_TRACE_BANNER before the comparison.
    const std::string trace =
        record->pcTraceBanner != nullptr ? record->pcTraceBanner : MV_RTOS_SHELL_TRACE_BANNER;
    if (trace != row.traceBanner)
    {
        out.push_back("the trace banner is \"" + trace + "\"");
    }
    if (record->ui32SramBanks != row.sramBanks)
    {
        out.push_back("SRAM banks " + hex(record->ui32SramBanks) + ", the row says " +
                      hex(row.sramBanks));
    }
    // A negative sramBanksSeen means the chip's memory enables were not observed, so this check is
    // skipped.
    if (image.sramBanksSeen >= 0 && uint32_t(image.sramBanksSeen) != row.sramBanks)
    {
        out.push_back("the chip's memory enables are " + hex(uint32_t(image.sramBanksSeen)));
    }
    // Telling an unnamed start function apart from a wrong pointer gives two different messages.
    const auto start = image.startFunctions.find(row.start);
    if (start == image.startFunctions.end())
    {
        out.push_back("the image does not name " + row.start);
    }
    else if (record->pfnStart != start->second)
    {
        out.push_back("the start function is not " + row.start);
    }
    checkButtons(row, *record, out);
    if (uxFreeRTOSHeapSize != row.heapBytes)
    {
        out.push_back("kernel heap " + std::to_string(uxFreeRTOSHeapSize) +
                      " bytes, the row says " + std::to_string(row.heapBytes));
    }
    // Zero radio stack words stand for MV_RTOS_SHELL_RADIO_STACK_WORDS.
    const uint16_t stack = record->ui16RadioStackWords != 0 ? record->ui16RadioStackWords
                                                            : MV_RTOS_SHELL_RADIO_STACK_WORDS;
    if (stack != row.radioStackWords)
    {
        out.push_back("radio task stack " + std::to_string(stack) + " words, the row says " +
                      std::to_string(row.radioStackWords));
    }
    return out;
}

} // namespace testsupport
