// What the two virtual evaluation boards have in common: three push-buttons,
// the serial-wire trace port, and starting a firmware image the way the core
// does, from the image's own vector table at its link base.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "hw/hw_reg.h"
#include "sim/board.hpp"
#include "sim/firmware_ram.hpp"

namespace sim::boards
{

class EvaluationBoard
{
  public:
    static constexpr unsigned kButtons = 3;
    // Buttons 0..2 on pads 16, 18 and 19; a pressed button pulls its pad
    // low, a released one reads high (the board's pull-ups).
    static constexpr std::array<unsigned, kButtons> kButtonPads = {16, 18, 19};
    // The serial-wire trace output and its rate.
    static constexpr unsigned kTracePad = 41;
    static constexpr unsigned kTracePadFunction = 2;
    static constexpr uint32_t kTraceBaud = 1'000'000;

    virtual ~EvaluationBoard() = default;
    EvaluationBoard(const EvaluationBoard &) = delete;
    EvaluationBoard &operator=(const EvaluationBoard &) = delete;

    Board &board() { return board_; }

    // ---- Buttons ----
    // Aborts on an index beyond the board's three buttons (a test mistake).
    void setButton(unsigned index, bool pressed);
    bool buttonPressed(unsigned index) const;

    // ---- Trace port ----
    // Empty when the ITM reaches the trace pad: pad 41 in its trace
    // function, the TPIU set for serial-wire output at 1000000 baud and the
    // chip's trace port enabled; otherwise what is missing.
    virtual std::string traceRoutingProblem() = 0;
    bool traceRouted() { return traceRoutingProblem().empty(); }
    // Text the image wrote to ITM stimulus port 0.
    const std::string &trace() const;

    // ---- Image ----
    // Places the image's vector table at its link base, as flashing it there
    // would; the image's own __low_level_init then selects it through VTOR.
    void loadImage(const hw_vector_t *table, std::size_t entries, uint32_t linkBase);
    // Starts the loaded image through its reset handler (word 1) and runs it
    // until `deadline`; after a software reset the chip is reset and the image
    // starts again through its reset handler, the firmware's statics as at
    // power-on (as they were at the first start; sim/firmware_ram.hpp) and
    // the frames of the firmware that requested the reset unwound.
    Outcome runImage(Time deadline, unsigned maxRestarts = 8);
    uint32_t linkBase() const { return linkBase_; }
    // A bootloader in front of the image: runs before every start of the
    // image (the first and each restart after a reset). When it returns
    // false the image is not started and the run ends as an endless loop
    // named "bootloader".
    void setBootHook(std::function<bool()> hook) { bootHook_ = std::move(hook); }

    // ---- Calls into a running image ----
    // Runs `fn` on the image between two passes of its scheduler loop, as if
    // the loop itself had called it. The next time the core sleeps with
    // interrupts masked (a bare-metal image in its loop; an RTOS image in its
    // idle task's tickless sleep, with every task waiting, the radio task in
    // its loop's wait), an enabled interrupt whose handler only clears its
    // status is made pending (the counter/timer's in a bare-metal image, the
    // kernel tick's in an RTOS image); it wakes the core, and `fn` runs in
    // thread mode once interrupts are unmasked and that handler has returned.
    // In an RTOS image the kernel's scheduler is suspended around `fn`, so
    // the radio task runs the work `fn` posts only after it. Calls queue in
    // order. A call that is waiting when the chip restarts is carried over to
    // the restarted image, and if it has a `what` the board says so on
    // stderr ("sim: <what> carried across the chip's restart").
    void callInImage(std::function<void()> fn, std::string what = {});
    // Calls carried over a restart so far.
    unsigned callsCarried() const { return callsCarried_; }

  protected:
    explicit EvaluationBoard(Board &board) : board_(board) {}
    // Applies the outside level of a pad.
    virtual void driveButtonPad(unsigned pad, bool level) = 0;
    virtual Outcome runChip(const std::function<void()> &entry, Time deadline,
                            unsigned maxRestarts) = 0;
    // Puts every button in its released state.
    void releaseAllButtons();
    // The chip's counter/timer and system-timer compare 0 interrupts
    // (callInImage's wake-ups, of bare-metal and RTOS images).
    virtual unsigned ctimerIrq() const = 0;
    virtual unsigned tickIrq() const = 0;

  private:
    Board &board_;
    std::array<bool, kButtons> pressed_{};
    const hw_vector_t *table_ = nullptr;
    uint32_t linkBase_ = 0;
    std::function<bool()> bootHook_;

    struct Call
    {
        std::function<void()> fn;
        std::string what;
    };
    void offerCall();
    void runCall();
    void imageStarts();
    std::deque<Call> calls_;
    bool callArmed_ = false;
    unsigned callsCarried_ = 0;
    unsigned starts_ = 0; // of the image, since runImage()
    unsigned boots_ = 0;  // of the chip (the bootloader included), since runImage()
    FirmwareRam ram_;
};

} // namespace sim::boards
