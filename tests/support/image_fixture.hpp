// A firmware image (the test program links its firmware) on its virtual
// evaluation board, started through its reset handler at its link base: the
// orvane2_blue_evb with its EM9304 on a radio medium of its own, or the
// orvane3_evb with its BLE core; around it what image_world.hpp gives (the
// trace, virtual time, phones and peers, the HCI log, the advertising), the
// board's buttons and the check of the image's stack bring-up against its
// row.
//
// A test fixture derives from ImageFixture<board>; its SetUp starts the
// image at the board's link base. A fixture that must prepare the board
// (logHci() where the log must hold the bring-up, captureAdvertising(),
// the flash) or start elsewhere calls start() from its own SetUp.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app_ui.h"
#include "bring_up_rows.hpp"
#include "image_world.hpp"
#include "mv_startup.h"
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/boards/orvane3_evb.hpp"
#include "zeridur_stack.h"

namespace testsupport
{

template <typename Evb> class ImageFixture : public ImageWorld
{
    static_assert(std::is_same_v<Evb, sim::boards::Orvane2BlueEvb> ||
                      std::is_same_v<Evb, sim::boards::Orvane3Evb>,
                  "an image runs on one of the two evaluation boards");

  protected:
    static constexpr bool kOrvane3 = std::is_same_v<Evb, sim::boards::Orvane3Evb>;
    // Where the images are linked: above the bootloader on the orvane3_evb.
    static constexpr uint32_t kLinkBase = kOrvane3 ? 0xC000 : 0x0;

    // The board and its controller (`emConfig` for the EM9304);
    // `beforeStart` (when given) runs before the image starts at `linkBase`.
    void start(uint32_t linkBase = kLinkBase, const std::function<void()> &beforeStart = {})
    {
        resetFirmwareState();
        evb = std::make_unique<Evb>(board);
        if constexpr (kOrvane3)
        {
            attachBleCore(evb->chip().ble());
        }
        else
        {
            attachEm9304(evb->chip());
        }
        if (beforeStart)
        {
            beforeStart();
        }
        evb->loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, linkBase);
        evb->runImage(board.clock().now());
    }

    void SetUp() override { start(); }

    // ---- Buttons ----
    // The button is held for pressTime, then pressTime passes after its
    // release.
    void press(unsigned button)
    {
        evb->setButton(button, true);
        runFor(pressTime);
        evb->setButton(button, false);
        runFor(pressTime);
    }
    // A button code to the application, as the board's buttons would give
    // it (the framework's AppUiBtnTest), and `after` of virtual time.
    void buttonCode(uint8_t code, sim::Time after = 50 * kMs)
    {
        evb->callInImage([code] { AppUiBtnTest(code); }, "button code");
        runFor(after);
    }

    // ---- Bring-up ----
    // How the brought-up image differs from its bring-up row
    // (bring_up_rows.hpp; empty when it matches): its own and its
    // application's handlers and the ids it stores, by name, and its pool
    // table (the stack's default pools unless given).
    struct Pools
    {
        const wsfBufPoolDesc_t *table;
        unsigned count;
        unsigned memory;
    };
    std::vector<std::string>
    bringUpDifferences(const std::string &name, std::map<std::string, wsfEventHandler_t> handlers,
                       std::map<std::string, const wsfHandlerId_t *> storedIds,
                       const Pools &pools = {g_psPoolDescriptors, ZERIDUR_DEFAULT_POOL_COUNT,
                                             ZERIDUR_DEFAULT_POOL_MEMORY})
    {
        BringUpImage image;
        image.handlers = std::move(handlers);
        image.storedIds = std::move(storedIds);
        image.pools = pools.table;
        image.numPools = pools.count;
        image.poolMemory = pools.memory;
        return checkBringUp(bringUpRow(name), image, trace());
    }

    std::unique_ptr<Evb> evb;
    sim::Time pressTime = 100 * kMs; // press()'s

  private:
    void destroyBoard() override { evb.reset(); }
};

using Orvane2Image = ImageFixture<sim::boards::Orvane2BlueEvb>;
using Orvane3Image = ImageFixture<sim::boards::Orvane3Evb>;

} // namespace testsupport
