// The application framework's tests: stand-ins for the host stack calls the
// framework makes (recording them, with scripted answers), the trace lines
// it prints, and one fixture that starts every test from fresh firmware.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app_main.h"

namespace apptest
{

struct CloseCall
{
    uint8_t clientId;
    dmConnId_t connId;
    uint8_t reason;
};

struct AuthRspCall
{
    dmConnId_t connId;
    std::vector<uint8_t> data;
};

struct CancelCall
{
    dmConnId_t connId;
    uint8_t reason;
};

// What the stand-ins were asked, and what they answer.
struct Stack
{
    std::vector<CloseCall> closes;
    std::vector<AuthRspCall> authRsps;
    std::vector<CancelCall> cancels;
    int compareRsps = 0;
    std::vector<std::pair<dmConnId_t, bool>> compareAnswers; // DmSecCompareRsp's arguments
    std::vector<std::array<uint8_t, 16>> compareConfirms;

    uint8_t roles[APP_MAX_CONN + 1] = {}; // DmConnRole by id
    bool randAvailable = true;            // SecRand succeeds
    std::deque<uint8_t> randBytes;        // SecRand's bytes, then zeros
    uint32_t compareValue = 0;            // DmSecGetCompareValue's answer
};

Stack &stack();

// Trace output since the fixture started, one entry per line.
std::vector<std::string> traceLines();
void clearTrace();

class AppTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace apptest
