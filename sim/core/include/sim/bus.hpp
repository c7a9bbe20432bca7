// The address bus: maps address ranges to models. Addresses no model claims
// behave as plain byte storage (initially zero), optionally logged.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/model.hpp"

namespace sim
{

class Bus
{
  public:
    // Maps [base, base + size) to `model`. Overlapping an existing mapping is
    // a programming error of the board set-up and aborts.
    void map(uint32_t base, uint32_t size, Model &model);
    void unmap(Model &model);

    uint32_t read(uint32_t addr, unsigned size);
    void write(uint32_t addr, uint32_t value, unsigned size);

    // The model claiming `addr`, or nullptr for plain storage.
    Model *modelAt(uint32_t addr) const;

    // Record every access to unmapped storage (for tests and debugging).
    void setLogUnmapped(bool on) { logUnmapped_ = on; }
    struct Access
    {
        bool write;
        uint32_t addr;
        uint32_t value;
        unsigned size;
    };
    const std::vector<Access> &unmappedLog() const { return log_; }

  private:
    struct Range
    {
        uint32_t base;
        uint32_t size;
        Model *model;
    };
    const Range *find(uint32_t addr) const;
    std::vector<Range> ranges_; // sorted by base
    std::unordered_map<uint32_t, uint8_t> storage_;
    bool logUnmapped_ = false;
    std::vector<Access> log_;
};

} // namespace sim
