// The check every stack scenario makes of its HCI logs: the log is a whole
// btsnoop file with at least one packet, and btmon decodes it without a
// broken packet (when btmon is installed; otherwise it says so).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"

namespace stacke2e
{

inline void expectLogDecodes(const std::string &path)
{
    std::vector<testsupport::SnoopRecord> recs;
    ASSERT_TRUE(testsupport::readSnoop(path, recs)) << path << " is not a whole btsnoop log";
    EXPECT_FALSE(recs.empty()) << path;
    bool found = false;
    const std::string text = testsupport::btmonDecode(path, found);
    if (!found)
    {
        std::printf("btmon (Debian package bluez) is not installed: %s not decoded\n",
                    path.c_str());
        return;
    }
    EXPECT_EQ(testsupport::btmonBrokenPackets(text), std::vector<std::string>{}) << path << ":\n"
                                                                                 << text;
}

} // namespace stacke2e
