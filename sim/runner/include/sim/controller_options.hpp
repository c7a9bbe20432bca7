// The options of every runner whose board has a BLE controller front end
// (the EM9304, the Orvane3 BLE core), written once:
//   --hci-log=<file>          the front end's HCI packets as btsnoop (btmon -r
//                             <file> decodes it)
//   --h4-controller=<socket>  the front end's HCI to the controller served on
//                             that socket (sim-controller) instead of the
//                             built-in engine; the controller's own vendor
//                             commands stay with the front end
//
//     sim::ControllerOptions controllerOptions;
//     extras.options = controllerOptions.options();      // then parse
//     if (!controllerOptions.apply(em9304, program)) return 2;
//     ... run ...
//     controllerOptions.finish(em9304, program);          // before the front end goes
//
// A front end is any model with useExternalController(path, error) and
// setSnoop(BtsnoopWriter *).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sim/command_line.hpp"
#include "sim/controller/btsnoop.hpp"

namespace sim
{

class ControllerOptions
{
  public:
    std::vector<CommandOption> options();

    const std::string &hciLog() const { return hciLog_; }
    // A runner started in place of another (at a reset) goes on with that
    // runner's HCI log instead of starting it over.
    void continueLog(bool yes) { continueLog_ = yes; }
    const std::string &h4Controller() const { return h4Controller_; }

    // Connects the external controller and opens the log; false, with the
    // reason on stderr, when either cannot be done.
    template <class FrontEnd> bool apply(FrontEnd &frontEnd, const char *program)
    {
        if (!h4Controller_.empty())
        {
            std::string error;
            if (!frontEnd.useExternalController(h4Controller_, error))
            {
                std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                return false;
            }
        }
        if (!openLog(program))
        {
            return false;
        }
        if (snoop_.isOpen())
        {
            frontEnd.setSnoop(&snoop_);
        }
        return true;
    }

    // Closes the log (and says where it went), with the front end let go of
    // it first.
    template <class FrontEnd> void finish(FrontEnd &frontEnd, const char *program)
    {
        frontEnd.setSnoop(nullptr);
        closeLog(program);
    }

  private:
    bool openLog(const char *program);
    void closeLog(const char *program);

    std::string hciLog_;
    std::string h4Controller_;
    bool continueLog_ = false;
    controller::BtsnoopWriter snoop_;
};

} // namespace sim
