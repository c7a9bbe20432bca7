/*
 * Runs the image's start-up and each test body as firmware on the simulated board, captures what
 * the driver prints and what the HCI layer hands up, and turns the EM9304 model's command list
 * into the short text log the tests compare. Em9304Test::firmware is the single way in: its first
 * call in a test runs imageStart() before the body, so the vectors, print routine, buffer pools
 * and HCI handlers exist before any boot, and boot, runUntil, settle and idle all go through it.
 * g_host and g_printed are shared with the tests, cleared in SetUp, and TearDown resets firmware
 * state and detaches the print routine.
 */
#include "em9304_test_support.hpp"

#include <cstdio>
#include <cstring>

#include "cmsis_cm4.h"
#include "em9304_init.h"
#include "firmware_state.hpp"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_drv_em9304.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "mv_devices_em9304.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_iom.h"
#include "mv_util_stdio.h"
#include "sec_main.h"
#include "sim/em9304/patch_reference.hpp"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"

namespace em9304test
{

HostLog g_host;
std::string g_printed;

namespace
{

using orvane2_test::vectors::install;
using orvane2_test::vectors::set;

// Set once in imageStart. Both the GPIO interrupt and the handler itself post event 0x01 to it.
wsfHandlerId_t g_dataReadyId;

// The images' pool table.
alignas(8) uint8_t g_poolMem[2944];
// The four pools hold 16×8 + 32×4 + 64×6 + 280×8 = 2880 bytes of buffers, and imageStart expects
// WsfBufInit to report 2928 of the 2944 bytes used.
wsfBufPoolDesc_t g_pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

void capturePrint(char *text)
{
    g_printed += text;
}

void evtCback(hciEvt_t *pEvt)
{
    // Exactly 8 parameter bytes are copied for every vendor-specific event, whatever its length.
    Record r{pEvt->hdr.event, pEvt->hdr.status, {}};
    if (pEvt->hdr.event == HCI_VENDOR_SPEC_CBACK_EVT)
    {
        // The record keeps the parameters; the event's length is not in it,
        // so the test compares a prefix.
        r.param.assign(pEvt->vendorSpec.param, pEvt->vendorSpec.param + 8);
    }
    if (pEvt->hdr.event == HCI_RESET_SEQ_CMPL_CBACK_EVT)
    {
        g_host.resetComplete++;
    }
    g_host.records.push_back(r);
}

void secCback(hciEvt_t *pEvt)
{
    g_host.records.push_back({pEvt->hdr.event, pEvt->hdr.status, {}});
}

void aclCback(uint8_t *pData)
{
    WsfMsgFree(pData);
}

void flowCback(uint16_t, bool_t) {}

// The images' data-ready handler and GPIO interrupt handler.
void dataReadyHandler(wsfEventMask_t, wsfMsgHdr_t *)
{
    g_host.readyHandlerCalls++;
    // A false return posts the event again, so the scheduler calls this handler once more on a
    // later dispatch.
    if (!HciDataReadyISR())
    {
        WsfSetEvent(g_dataReadyId, 0x01);
    }
}

void gpioIsr()
{
    // Every status bit read is cleared, but only the EM9304 ready pad wakes the data-ready
    // handler.
    const uint64_t status = mv_hal_gpio_int_status_get(true);
    mv_hal_gpio_int_clear(status);
    if (status & MV_HAL_GPIO_BIT(MV_DEVICES_EM9304_READY_PAD))
    {
        WsfSetEvent(g_dataReadyId, 0x01);
    }
}

// Image start-up, on the firmware fibre.
void imageStart()
{
    set(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR5, mv_iomaster5_isr);
    set(CM4_EXC_IRQ0 + ORVANE2_IRQ_GPIO, gpioIsr);
    // The two handlers are written into the vector table before it is installed, and interrupts
    // are unmasked only once the print routine is attached.
    install();
    mv_util_stdio_printf_init(capturePrint);
    __set_PRIMASK(0);

    WsfTimerInit();
    EXPECT_EQ(2928, WsfBufInit(sizeof(g_poolMem), g_poolMem, 4, g_pools));
    // The HCI handler takes its ID before the data-ready handler, and the callbacks are registered
    // only after both exist.
    const wsfHandlerId_t hciId = WsfOsSetNextHandler(HciHandler);
    HciHandlerInit(hciId);
    g_dataReadyId = WsfOsSetNextHandler(dataReadyHandler);
    HciEvtRegister(evtCback);
    HciSecRegister(secCback);
    HciAclRegister(aclCback, flowCback);
    HciSetMaxRxAclLen(251);
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
}

// Each byte becomes a space and two hex digits, so {0x00, 0x01} gives " 00 01". t holds exactly
// those three characters and the terminator.
std::string hexBytes(const Bytes &b)
{
    std::string s;
    char t[4];
    for (uint8_t v : b)
    {
        std::snprintf(t, sizeof(t), " %02X", v);
        s += t;
    }
    return s;
}

} // namespace

std::vector<sim::em9304::Container> containersWithAllPatches(bool withClocked)
{
    std::vector<sim::em9304::Container> store = sim::em9304::Em9304Model::factoryContainers();
    uint32_t address = sim::em9304::Em9304Model::kIramBase;
    for (const auto &r : sim::em9304::kReferenceContainers)
    {
        // Container 22 is the clocked one and is stored only when withClocked is set.
        if (r.id == 22 && !withClocked)
        {
            continue;
        }
        sim::em9304::Container c;
        c.address = address;
        c.size = static_cast<uint32_t>(r.size);
        c.buildNumber = r.buildNumber;
        c.userBuildNumber = r.userBuildNumber;
        c.version = r.version;
        c.type = r.type;
        c.id = r.id;
        c.image.assign(r.image, r.image + r.size);
        c.matchesReference = true;
        store.push_back(c);
        // Each container starts at the previous address plus its size rounded up to 4. For
        // example, 0x300000 plus 48 gives 0x300030, and 0x300030 plus 47 gives 0x300060.
        address += (c.size + 3u) & ~3u;
    }
    return store;
}

std::vector<std::string> commandLog(const sim::em9304::Em9304Model &em, std::size_t from)
{
    std::vector<std::string> out;
    unsigned continues = 0;
    auto flushContinues = [&]
    {
        if (continues != 0)
        {
            out.push_back("FC28 x" + std::to_string(continues));
            continues = 0;
        }
    };
    const auto &commands = em.commands();
    // Continues are counted rather than listed, so three FC28 commands followed by FC32 yield
    // "FC28 x3" and "FC32". A count still open at the end is flushed after the loop.
    for (std::size_t i = from; i < commands.size(); i++)
    {
        const auto &c = commands[i];
        // Patch records: a run of continues is counted, a first record shows
        // its target memory and container ID; the image bytes themselves are
        // checked against the reference containers.
        if (c.opcode == 0xFC28)
        {
            continues++;
            continue;
        }
        flushContinues();
        char op[8];
        std::snprintf(op, sizeof(op), "%04X", c.opcode);
        // A patch write shorter than 20 parameter bytes falls through to the plain hex form.
        // Otherwise byte 0 is shown as the target memory and byte 19 as the container ID.
        if (c.opcode == 0xFC27 && c.params.size() >= 20)
        {
            out.push_back(std::string(op) + " target " + std::to_string(c.params[0]) + " id " +
                          std::to_string(c.params[5 + 14]));
        }
        else
        {
            out.push_back(std::string(op) + hexBytes(c.params));
        }
    }
    flushContinues();
    return out;
}

void Em9304Test::SetUp()
{
    Orvane2Test::SetUp();
    g_host = HostLog{};
    g_printed.clear();
}

void Em9304Test::TearDown()
{
    testsupport::resetFirmwareState();
    mv_util_stdio_printf_init(nullptr);
}

void Em9304Test::firmware(const std::function<void()> &fn, sim::Time limit)
{
    // first is read before started_ is set, so only the first firmware call of a test runs
    // imageStart.
    const bool first = !started_;
    started_ = true;
    const sim::Outcome o = board.runFor(
        [&]
        {
            if (first)
            {
                imageStart();
            }
            fn();
        },
        limit);
    // This ASSERT returns only from firmware, not from the calling test, which therefore keeps
    // running after a board that did not return.
    ASSERT_EQ(o, sim::Outcome::Returned) << sim::outcomeName(o) << " " << board.haltName();
}

void Em9304Test::boot()
{
    firmware([] { HciDrvRadioBoot(TRUE); });
}

void Em9304Test::runUntil(const std::function<bool()> &done, sim::Time limit)
{
    const sim::Time deadline = board.clock().now() + limit;
    // Something for the spin to reach, so that the loop sees its deadline.
    board.clock().schedule(deadline, [] {});
    bool reached = false;
    firmware(
        [&]
        {
            // The loop ends on its own when the condition holds or the deadline passes,
            // dispatching first and spinning only while the scheduler has nothing ready.
            while (!done() && board.clock().now() < deadline)
            {
                wsfOsDispatcher();
                if (!done() && wsfOsReadyToSleep())
                {
                    hw_spin_hint();
                }
            }
            // done() is checked again, so a loop that left on the deadline reports false.
            reached = done();
        },
        limit + sim::kNsPerSec);
    EXPECT_TRUE(reached) << "not reached within the limit";
}

void Em9304Test::settle(sim::Time quiet)
{
    const sim::Time until = board.clock().now() + quiet;
    // Needs both the quiet time to have passed and the scheduler to be ready to sleep, within four
    // times the quiet time; the default 20 ms gives an 80 ms limit.
    runUntil([&] { return board.clock().now() >= until && wsfOsReadyToSleep(); }, quiet * 4);
}

void Em9304Test::idle(sim::Time duration)
{
    const sim::Time until = board.clock().now() + duration;
    // The scheduled no-op gives the spin an event to reach at until, so the loop sees the time
    // advance to it.
    board.clock().schedule(until, [] {});
    firmware(
        [&]
        {
            while (board.clock().now() < until)
            {
                hw_spin_hint();
            }
        },
        duration + sim::kNsPerSec);
}

std::vector<Record> Em9304Test::recordsOf(uint8_t event) const
{
    std::vector<Record> out;
    for (const Record &r : g_host.records)
    {
        if (r.event == event)
        {
            out.push_back(r);
        }
    }
    return out;
}

} // namespace em9304test

// The device manager is the real one; the link wraps its reset (ld
// --wrap) so that the tests can count the radio reboots that reach it.
extern "C" void __real_DmDevReset(void);
extern "C" void __wrap_DmDevReset(void)
{
    // The count is taken before the real reset runs, so it includes every call that reaches the
    // device manager.
    em9304test::g_host.dmDevReset++;
    __real_DmDevReset();
}
