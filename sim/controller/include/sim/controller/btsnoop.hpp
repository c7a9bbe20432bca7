// HCI log in the btsnoop format (data link type 1002, H4 packets), which
// common HCI analysers read. Time stamps are the virtual time on a fixed
// calendar base, so that logs of repeated runs are identical.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/clock.hpp"

namespace sim::controller
{

class BtsnoopWriter
{
  public:
    BtsnoopWriter() = default;
    ~BtsnoopWriter() { close(); }
    BtsnoopWriter(const BtsnoopWriter &) = delete;
    BtsnoopWriter &operator=(const BtsnoopWriter &) = delete;

    // Creates (truncates) the file and writes the header.
    bool open(const std::string &path);
    // Goes on with the log in the file (records appended after those in
    // it), as one log across a hand-over between processes; a file that is
    // missing or not such a log is created as open() does.
    bool openToContinue(const std::string &path);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    // Writes out what is buffered, so that the file can be read meanwhile.
    void flush()
    {
        if (file_ != nullptr)
            std::fflush(file_);
    }

    // One packet with its H4 indicator; fromController tells the direction.
    void record(Time t, uint8_t h4Type, bool fromController, const uint8_t *data, std::size_t len);
    uint64_t records() const { return records_; }

  private:
    std::FILE *file_ = nullptr;
    uint64_t records_ = 0;
};

} // namespace sim::controller
