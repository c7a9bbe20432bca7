/*
 * Each test gets a fixture that leaves the simulated board, the Orvane3 chip models and the
 * library's global RAM as they are after a boot. The constructor points a file-level pointer at
 * the running fixture and the destructor clears it. A constant vector table leaves the 16 core
 * slots null and fills each external slot with externalEntry<N>, which forwards interrupt N
 * through that pointer to dispatchIrq and so to the test's onIrq handler. installVectors writes
 * the table's address to VTOR. runFirmware and runOutcome run a function on the board under a time
 * limit.
 */
#include "orvane3_test_support.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace o3test
{

namespace
{
Orvane3Test *g_fixture = nullptr;

// Runs as external vector N. If no fixture is live, for example between tests, the interrupt is
// dropped instead of reaching a destroyed object.
template <unsigned N> void externalEntry()
{
    if (g_fixture != nullptr)
    {
        g_fixture->dispatchIrq(N);
    }
}

// The sixteen leading nulls fill the core exception slots. The pack expands to kExternalIrqs
// entries, so the table holds 16 + 32 = 48 = kVectorCount vectors, and entry 16 + N calls
// externalEntry<N>.
template <std::size_t... I>
constexpr std::array<hw_vector_t, kVectorCount> makeTable(std::index_sequence<I...>)
{
    return {nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            &externalEntry<I>...};
}

// Built once at namespace scope, so the address written to VTOR stays valid for the whole run.
const std::array<hw_vector_t, kVectorCount> kTable =
    makeTable(std::make_index_sequence<kExternalIrqs>{});
} // namespace

Orvane3Test::Orvane3Test()
{
    // Must be set before any firmware runs, because every vector entry reads this pointer.
    g_fixture = this;

    // The library's RAM as after a boot (the host keeps it between tests).
    gMvHalResetStatus = 0;
    // The clock-source record is filled with 0xFF bytes, not zeroed, and every test starts from
    // that pattern.
    std::memset(g_ui8ClkSrc, 0xFF, sizeof g_ui8ClkSrc);
    std::fill(std::begin(g_mv_hal_ctimer_ppfnHandlers), std::end(g_mv_hal_ctimer_ppfnHandlers),
              nullptr);
    g_sMvHalDebugRecord.pcFile = nullptr;
    g_sMvHalDebugRecord.ui32Line = 0;
    g_sMvHalDebugRecord.pcMessage = nullptr;

    // Burst availability is driver state: a refused initialisation clears it.
    chip.mcuctrl().setSku(0);
    uint8_t avail = 0;
    mv_hal_burst_mode_initialize(&avail);
    chip.mcuctrl().setSku(sim::orvane3::McuctrlModel::kDefaultSku);
    chip.bootrom().clearLog();
}

Orvane3Test::~Orvane3Test()
{
    g_fixture = nullptr;
}

void Orvane3Test::runFirmware(std::function<void()> fn, sim::Time limit)
{
    const sim::Outcome o = board.runFor(std::move(fn), limit);
    // The outcome name and the board's halt name are streamed into the failure, so a run that
    // ended in any other way shows how it stopped.
    ASSERT_EQ(o, sim::Outcome::Returned) << sim::outcomeName(o) << " " << board.haltName();
}

sim::Outcome Orvane3Test::runOutcome(std::function<void()> fn, sim::Time limit)
{
    return board.runFor(std::move(fn), limit);
}

void Orvane3Test::installVectors()
{
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(kTable.data(), kTable.size()));
}

void Orvane3Test::enterBurst()
{
    uint8_t avail = MV_HAL_BURST_NOTAVAIL;
    uint8_t mode = MV_HAL_NORMAL_MODE;
    ASSERT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mode, MV_HAL_BURST_MODE);
    // Clearing the boot-ROM log here means later checks on delay or load calls see only what the
    // test itself caused.
    chip.bootrom().clearLog();
}

} // namespace o3test
