// Makes a phone's time-outs GoogleTest failures: include in test programs
// only (the phone library itself does not depend on GoogleTest).
//
//     Phone phone(air, config);
//     sim::peers::phone::failTestOnTimeout(phone);
//     ASSERT_TRUE(phone.wait(phone.connect(peer)));  // a time-out also fails the test
#pragma once

#include <gtest/gtest.h>

#include "sim/peers/phone/phone.hpp"

namespace sim::peers::phone
{

inline void failTestOnTimeout(Phone &phone)
{
    const std::string name = phone.name();
    phone.setTimeoutReporter([name](const std::string &message)
                             { ADD_FAILURE() << "phone " << name << ": " << message; });
}

} // namespace sim::peers::phone
