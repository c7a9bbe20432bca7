// The controller front end's runner options; see controller_options.hpp.
#include "sim/controller_options.hpp"

namespace sim
{

std::vector<CommandOption> ControllerOptions::options()
{
    // Each callback writes into this object through `this`, so the returned options must be parsed
    // while this ControllerOptions still exists.
    return {
        {"--hci-log", "<file>",
         "write the controller's HCI packets to a btsnoop file (btmon -r <file> decodes it)",
         [this](const char *value, std::string &)
         {
             hciLog_ = value;
             return !hciLog_.empty();
         }},
        {"--h4-controller", "<socket>",
         "send the controller front end's HCI to the controller served on this socket\n"
         "(sim-controller) instead of the built-in engine",
         [this](const char *value, std::string &)
         {
             h4Controller_ = value;
             return !h4Controller_.empty();
         }},
    };
}

bool ControllerOptions::openLog(const char *program)
{
    // Without --hci-log nothing is opened and the result is true. continueLog_ chooses between
    // continuing an existing log and starting a new one.
    if (!hciLog_.empty() &&
        !(continueLog_ ? snoop_.openToContinue(hciLog_) : snoop_.open(hciLog_)))
    {
        std::fprintf(stderr, "%s: cannot write %s\n", program, hciLog_.c_str());
        return false;
    }
    return true;
}

void ControllerOptions::closeLog(const char *program)
{
    // Only a log that was opened is closed and reported, so a run without --hci-log prints nothing
    // here.
    if (snoop_.isOpen())
    {
        snoop_.close();
        std::fprintf(stderr, "%s: HCI log written to %s\n", program, hciLog_.c_str());
    }
}

} // namespace sim
