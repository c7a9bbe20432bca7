// Runs a program of the build for a test (sim-controller, an image runner):
// started with its stdout on a pipe and read until a line of your choice (no
// waiting on the wall clock), ended by its process id when the test is done
// with it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace testsupport
{

class ChildProcess
{
  public:
    // Starts `program` with `args`; reads its output until the line `until`
    // (without its newline), or to its end when `until` is empty.
    ChildProcess(const std::string &program, const std::vector<std::string> &args,
                 const std::string &until)
    {
        int out[2];
        if (::pipe(out) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all)
        {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FILE *f = ::fdopen(out[0], "r");
        char line[512];
        while (pid_ > 0 && f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
        {
            output_ += line;
            if (!until.empty() && std::string(line) == until + "\n")
            {
                ready_ = true;
                break;
            }
        }
        ready_ = ready_ || (until.empty() && pid_ > 0);
        if (f != nullptr)
        {
            std::fclose(f);
        }
    }

    ~ChildProcess()
    {
        if (pid_ > 0)
        {
            if (!exited_)
            {
                ::kill(pid_, SIGTERM);
            }
            wait();
        }
    }

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // The line was seen (or, without one, the output ended).
    bool ready() const { return ready_; }
    const std::string &output() const { return output_; }

    // Waits for it to end; its wait status.
    int wait()
    {
        if (pid_ <= 0 || exited_)
        {
            return status_;
        }
        ::waitpid(pid_, &status_, 0);
        exited_ = true;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
    bool exited_ = false;
    int status_ = -1;
    std::string output_;
};

#ifdef SIM_CONTROLLER_PATH
// sim-controller, ready once it listens (the test program defines where it
// was built).
class SimControllerProcess : public ChildProcess
{
  public:
    explicit SimControllerProcess(const std::vector<std::string> &args)
        : ChildProcess(SIM_CONTROLLER_PATH, args, "sim-controller: ready")
    {
    }
};
#endif

} // namespace testsupport
