// The client profiles' tests: stand-ins for the calls the profiles make of
// discovery, the bond database and the ATT client (recording them), the
// trace lines they print, and a value event built over a heap copy of
// exactly its bytes, so that AddressSanitizer reports any read past it.
//
// The stand-ins are defined in this test program, so the linker never takes
// the framework's or the stack's own definitions: no module of those
// libraries is linked into it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_db.h"
#include "att_api.h"

namespace proftest
{

// One characteristic list entry as discovery sees it.
struct CharEntry
{
    std::vector<uint8_t> uuid;
    uint8_t settings;
    bool operator==(const CharEntry &) const = default;
};

struct FindServiceCall
{
    dmConnId_t connId;
    std::vector<uint8_t> uuid;
    uint8_t listLen;
    std::vector<CharEntry> chars; // the listLen entries handed over
    uint16_t *pHdlList;
};

struct WriteCmdCall
{
    dmConnId_t connId;
    uint16_t handle;
    std::vector<uint8_t> value;
    bool operator==(const WriteCmdCall &) const = default;
};

struct AddrResCall
{
    appDbHdl_t dbHdl;
    bool_t addrRes;
    bool operator==(const AddrResCall &) const = default;
};

// What the stand-ins were asked, and what they answer.
struct Calls
{
    std::vector<FindServiceCall> findService;
    std::vector<attEvt_t *> serviceChanged;
    std::vector<WriteCmdCall> writeCmds;
    std::vector<dmConnId_t> dbHdlQueries;
    std::vector<AddrResCall> addrRes;
    appDbHdl_t dbHdl = APP_DB_HDL_NONE; // AppDbGetHdl's answer
};

Calls &calls();

// Trace output since the fixture started, one entry per line.
std::vector<std::string> traceLines();

// A 16-bit UUID in protocol order.
std::vector<uint8_t> uuid16(uint16_t uuid);

// The client characteristic configuration descriptor's UUID.
std::vector<uint8_t> cccUuid();

// An ATT event carrying a value; pValue is null for an empty value.
class ValueEvt
{
  public:
    ValueEvt(uint16_t handle, const std::vector<uint8_t> &value, dmConnId_t connId = 1,
             uint8_t event = ATTC_HANDLE_VALUE_NTF);
    attEvt_t *evt() { return &evt_; }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    attEvt_t evt_;
};

using ValueUpdateFn = uint8_t (*)(uint16_t *pHdlList, attEvt_t *pMsg);

// One value update of a table: the handle-list index the event names (or
// a handle outside the list), the value, the answer and the trace.
struct UpdateCase
{
    const char *name;
    uint16_t handle;
    std::vector<uint8_t> value;
    uint8_t status;
    std::vector<std::string> trace;
};

class ProfileTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs every case on a fresh trace and checks answer and trace lines.
    void runCases(ValueUpdateFn fn, uint16_t *pHdlList, const std::vector<UpdateCase> &cases);

    // Runs the discover operation and checks the one service search it
    // starts: connection, service UUID, list length, list and handle list.
    void expectDiscover(void (*discover)(dmConnId_t, uint16_t *), const std::vector<uint8_t> &svc,
                        const std::vector<CharEntry> &chars);
};

} // namespace proftest
