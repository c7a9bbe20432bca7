// The trace console: bytes the firmware writes to ITM stimulus port 0.
//
// Keeps everything written for tests to inspect, and optionally echoes each
// complete line to a stream as it appears, with virtual time stamps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim
{

class Clock;

class Console
{
  public:
    explicit Console(const Clock &clock) : clock_(clock) {}

    void put(uint8_t byte);
    const std::string &text() const { return text_; }
    void clear() { text_.clear(); }

    // Echo each line to `out` (nullptr: no echo); with stamps, prefix each
    // line with its virtual time "[   12.345678] ".
    void echoTo(std::FILE *out, bool timestamps);
    // Writes out a partial last line (end of run).
    void flush();

  private:
    const Clock &clock_;
    std::string text_;
    std::string line_;
    std::FILE *echo_ = nullptr;
    bool stamps_ = false;
};

} // namespace sim
