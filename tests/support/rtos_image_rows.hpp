// The RTOS images' rows of the RTOS shell's table, and the check of an
// image's record against its row once the image has started on the virtual
// board.
//
// A row says what an RTOS image declares to the shell: its banner, the SRAM
// banks its start-up keeps powered (Orvane2), its start function, its
// buttons' texts and codes, its kernel heap, its radio task's stack and the
// trace banner the radio task prints. The image's own rows of the stack
// bring-up are in bring_up_rows.hpp.
//
// The product images' rows are those of the shell's table; an image's test
// checks its record with checkRtosImage(rtosImageRow("<image>"), ...).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mv_rtos_shell.h"

namespace testsupport
{

struct RtosButtonRow
{
    std::string text; // empty: nothing printed
    uint8_t code;     // 0 (APP_UI_BTN_NONE): no code
};

struct RtosImageRow
{
    std::string image;
    std::string banner;
    uint32_t sramBanks;                 // 0: an Orvane3 image, whose start-up powers no banks
    std::string start;                  // the start function's name
    std::vector<RtosButtonRow> buttons; // empty: no buttons
    uint32_t heapBytes;
    uint16_t radioStackWords;
    std::string traceBanner;
};

// The row of `image`; an unknown image fails the calling test and gives an
// empty row.
const RtosImageRow &rtosImageRow(const std::string &image);

// What the test knows of the image: its start function by name, and the
// SRAM selector the chip saw (negative: not looked at).
struct RtosImage
{
    std::map<std::string, void (*)(void)> startFunctions;
    int64_t sramBanksSeen = -1;
};

// Every way the image's record (mv_rtos_shell_image()) and kernel heap
// differ from its row; empty when they match. Run once the image's main has
// run.
std::vector<std::string> checkRtosImage(const RtosImageRow &row, const RtosImage &image);

} // namespace testsupport
