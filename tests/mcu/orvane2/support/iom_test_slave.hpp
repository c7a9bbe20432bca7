// A scripted device on an IOM's bus: records every command byte by byte and
// answers from a script (then from a counting pattern).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/clock.hpp"
#include "sim/orvane2/iom_slave.hpp"

namespace orvane2_test
{

class ScriptedSlave : public sim::orvane2::IomSlave
{
  public:
    struct Command
    {
        unsigned chipSelect = 0;
        std::vector<uint8_t> out;      // what the master sent, in order
        std::vector<uint8_t> answered; // what this device sent back
        std::vector<bool> selected;    // `isSelected()` when each byte ended
        std::vector<sim::Time> times;  // when each byte ended
        bool closed = false;
    };

    explicit ScriptedSlave(const sim::Clock &clock) : clock_(clock) {}

    // Bytes to answer, in order; after them the pattern (first + i) & 0xFF.
    void script(std::vector<uint8_t> answers) { answers_.assign(answers.begin(), answers.end()); }
    void setPatternStart(uint8_t first) { pattern_ = first; }
    // How this device decides it is selected (a chip-select pad, say);
    // always selected when unset.
    void setSelectProbe(std::function<bool()> probe) { probe_ = std::move(probe); }

    const std::vector<Command> &commands() const { return commands_; }
    const Command &last() const { return commands_.back(); }
    void clear() { commands_.clear(); }
    // Back to no commands, no script, pattern from 0, always selected.
    void reset()
    {
        commands_.clear();
        answers_.clear();
        pattern_ = 0;
        probe_ = nullptr;
    }
    // Every byte sent to this device while it was selected, over all commands.
    std::vector<uint8_t> selectedBytes() const
    {
        std::vector<uint8_t> bytes;
        for (const Command &c : commands_)
        {
            for (size_t i = 0; i < c.out.size(); i++)
            {
                if (c.selected[i])
                {
                    bytes.push_back(c.out[i]);
                }
            }
        }
        return bytes;
    }

    void select(unsigned chipSelect) override
    {
        commands_.push_back({});
        commands_.back().chipSelect = chipSelect;
    }

    uint8_t exchange(uint8_t out) override
    {
        if (commands_.empty() || commands_.back().closed)
        {
            commands_.push_back({}); // a byte outside any command: recorded all the same
        }
        uint8_t answer = 0;
        if (!answers_.empty())
        {
            answer = answers_.front();
            answers_.pop_front();
        }
        else
        {
            answer = pattern_++;
        }
        Command &c = commands_.back();
        c.out.push_back(out);
        c.answered.push_back(answer);
        c.selected.push_back(probe_ ? probe_() : true);
        c.times.push_back(clock_.now());
        return answer;
    }

    void deselect() override
    {
        if (!commands_.empty())
        {
            commands_.back().closed = true;
        }
    }

  private:
    const sim::Clock &clock_;
    std::deque<uint8_t> answers_;
    uint8_t pattern_ = 0;
    std::function<bool()> probe_;
    std::vector<Command> commands_;
};

} // namespace orvane2_test
