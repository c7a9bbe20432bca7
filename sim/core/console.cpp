// Trace console: collects ITM port-0 bytes and echoes whole lines.
#include "sim/console.hpp"

#include "sim/clock.hpp"

namespace sim
{

void Console::echoTo(std::FILE *out, bool timestamps)
{
    echo_ = out;
    stamps_ = timestamps;
}

void Console::put(uint8_t byte)
{
    text_.push_back(static_cast<char>(byte));
    // Without an echo target, bytes skip line_, so text put before echoTo is never echoed.
    if (echo_ == nullptr)
    {
        return;
    }
    line_.push_back(static_cast<char>(byte));
    if (byte == '\n')
    {
        flush();
    }
}

// Also prints a partial line. The stamp comes from the virtual clock, not wall time, split using
// kNsPerSec and kNsPerUs.
void Console::flush()
{
    if (echo_ == nullptr || line_.empty())
    {
        return;
    }
    if (stamps_)
    {
        const Time t = clock_.now();
        std::fprintf(echo_, "[%5llu.%06llu] ", static_cast<unsigned long long>(t / kNsPerSec),
                     static_cast<unsigned long long>((t % kNsPerSec) / kNsPerUs));
    }
    std::fwrite(line_.data(), 1, line_.size(), echo_);
    std::fflush(echo_);
    line_.clear();
}

} // namespace sim
