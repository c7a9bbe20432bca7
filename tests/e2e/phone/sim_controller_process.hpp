// Runs the sim-controller executable for a test: started with its stdout on
// a pipe, ready once it says so (no waiting on the wall clock), and ended by
// its process id when the test is done with it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace phonetest
{

class SimControllerProcess
{
  public:
    explicit SimControllerProcess(const std::vector<std::string> &args)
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
        std::vector<std::string> all{SIM_CONTROLLER_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all)
        {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, SIM_CONTROLLER_PATH, &actions, nullptr, argv.data(), environ) != 0)
        {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Its output until "ready" (or until it ends).
        FILE *f = ::fdopen(out[0], "r");
        char line[256];
        while (pid_ > 0 && f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
        {
            output_ += line;
            if (std::string(line) == "sim-controller: ready\n")
            {
                ready_ = true;
                break;
            }
        }
        if (f != nullptr)
        {
            std::fclose(f);
        }
    }

    ~SimControllerProcess()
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

    bool ready() const { return ready_; }
    const std::string &output() const { return output_; }

    // Waits for it to end (it does with --once when its hosts are gone);
    // its exit status.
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

} // namespace phonetest
