// What the framework and stack stand-ins of vole_app_test record
// (vole_app_standins.cpp), and what they answer.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "app_ui.h"
#include "dm_api.h"
#include "voice_test_support.hpp"

namespace volestest
{

struct AppCalls
{
    std::vector<std::pair<dmConnId_t, uint16_t>> mtuRequests;
    std::vector<std::vector<uint16_t>> dataLens; // connId, octets, time
    std::vector<std::pair<uint8_t, Bytes>> advData;
    bool bondable = false;
    std::vector<uint8_t> advStarts;
    uint16_t mtu = 23; // AttGetMtu's answer
    appUiBtnCback_t btnCback = nullptr;
};

AppCalls &appCalls();

} // namespace volestest
