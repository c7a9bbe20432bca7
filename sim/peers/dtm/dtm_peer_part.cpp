// The DTM peer as a runner part: scenario lines
//   <time> dtm receive <channel>
//   <time> dtm transmit <channel> <length> <payload>
//   <time> dtm end
// drive a DtmPeer 1 m from the board on the board controller's medium. The
// runner reports on stderr what it did and, for each test ended, the
// packets it received:
//   "sim: dtm peer receiving on channel 0 at 2.000 s"
//   "sim: dtm peer test ended at 5.000 s: 1234 packets received on channel 0"
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/boards/runner_part.hpp"
#include "sim/peers/dtm_peer.hpp"

namespace
{

using sim::peers::DtmPeer;

// Accepts one to three characters that strtoul (base 0) reads completely, within `max`. "39"
// passes, "40" fails for max 39, "1a" fails at 'a', "010" is octal 8 and "0x7" is hex. "-1" wraps
// to a huge value and fails the range check.
bool number(const std::string &s, unsigned max, unsigned &out)
{
    if (s.empty() || s.size() > 3)
    {
        return false;
    }
    char *end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (*end != '\0' || v > max)
    {
        return false;
    }
    out = static_cast<unsigned>(v);
    return true;
}

double seconds(sim::Time t)
{
    return static_cast<double>(t) / static_cast<double>(sim::kNsPerSec);
}

class DtmPeerPart final : public sim::boards::RunnerPart
{
  public:
    std::vector<std::string> scenarioVerbs() override { return {"dtm"}; }

    // Lines are validated here before anything is scheduled, so run() can assume well-formed
    // arguments; `v` serves only for the range checks.
    bool check(const sim::ScenarioCommand &c, std::string &error) override
    {
        unsigned v = 0;
        bool ok = false;
        if (!c.args.empty() && c.args[0] == "receive")
        {
            ok = c.args.size() == 2 && number(c.args[1], 39, v);
        }
        else if (!c.args.empty() && c.args[0] == "transmit")
        {
            ok = c.args.size() == 4 && number(c.args[1], 39, v) && number(c.args[2], 255, v) &&
                 number(c.args[3], 7, v);
        }
        else if (!c.args.empty() && c.args[0] == "end")
        {
            ok = c.args.size() == 1;
        }
        if (!ok)
        {
            error = "line " + std::to_string(c.line) +
                    ": expected \"<time> dtm receive <channel 0..39>\", \"<time> dtm transmit "
                    "<channel> <length 0..255> <payload 0..7>\" or \"<time> dtm end\"";
        }
        return ok;
    }

    bool apply(sim::boards::RunnerContext &ctx,
               const std::vector<sim::ScenarioCommand> &lines) override
    {
        // Without dtm lines no peer is created, so the board's medium gets no extra controller.
        if (lines.empty())
        {
            return true;
        }
        // The peer takes its default position, 1 m from the board, on the runner's medium.
        peer_ = std::make_unique<DtmPeer>(ctx.air);
        sim::Clock &clock = ctx.board.clock();
        for (const sim::ScenarioCommand &c : lines)
        {
            // Each line is captured by value and runs when virtual time reaches its time; the
            // clock is captured by reference and must outlive the scheduled tasks.
            clock.schedule(c.at, [this, &clock, c] { run(clock, c); });
        }
        return true;
    }

    bool finish(sim::boards::RunnerContext &) override
    {
        // Destroying the peer removes its controller from the medium at the end of the run.
        peer_.reset();
        return true;
    }

  private:
    void run(sim::Clock &clock, const sim::ScenarioCommand &c)
    {
        unsigned channel = 0;
        // The arguments were checked by check(), so the parse results are ignored; any line that
        // is neither receive nor transmit is "end".
        if (c.args[0] == "receive")
        {
            (void)number(c.args[1], 39, channel);
            peer_->receive(static_cast<uint8_t>(channel));
            std::fprintf(stderr, "sim: dtm peer receiving on channel %u at %.3f s\n", channel,
                         seconds(clock.now()));
            return;
        }
        if (c.args[0] == "transmit")
        {
            unsigned length = 0, payload = 0;
            (void)number(c.args[1], 39, channel);
            (void)number(c.args[2], 255, length);
            (void)number(c.args[3], 7, payload);
            peer_->transmit(static_cast<uint8_t>(channel), static_cast<uint8_t>(length),
                            static_cast<uint8_t>(payload));
            std::fprintf(stderr, "sim: dtm peer transmitting on channel %u at %.3f s\n", channel,
                         seconds(clock.now()));
            return;
        }
        // The count of results before LE Test End lets the check one virtual millisecond later
        // tell whether its Command Complete has arrived. If not, only "unanswered" is printed and
        // no later check follows.
        const std::size_t before = peer_->results().size();
        peer_->endTest();
        // The count comes with LE Test End's Command Complete.
        clock.schedule(clock.now() + sim::kNsPerMs, [this, before]
                       {
                           if (peer_->results().size() <= before)
                           {
                               std::fprintf(stderr, "sim: dtm peer test end unanswered\n");
                               return;
                           }
                           // The channel printed is the one recorded at the test's start; for a
                           // transmitter test the count is 0.
                           const DtmPeer::Result &r = peer_->results().back();
                           std::fprintf(stderr,
                                        "sim: dtm peer test ended at %.3f s: %u packets "
                                        "received on channel %u\n",
                                        seconds(r.endedAt), r.packets, r.channel);
                       });
    }

    std::unique_ptr<DtmPeer> peer_;
};

} // namespace

// Registers the part so the runner routes "dtm" scenario lines to it.
SIM_RUNNER_PART(DtmPeerPart);
