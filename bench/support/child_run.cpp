#include "child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brightmoor::bench {
namespace {

long ReadHighWaterKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// The processes `pid` started. /proc lists them per thread where the kernel keeps that list
// (CONFIG_PROC_CHILDREN); elsewhere each process's parent is read from its stat line.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    static const bool kernelListsChildren =
        std::filesystem::exists("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    std::vector<pid_t> children;
    if (kernelListsChildren) {
        const std::string self = std::to_string(pid);
        std::ifstream listed("/proc/" + self + "/task/" + self + "/children");
        for (pid_t child = 0; listed >> child;)
            children.push_back(child);
        return children;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (command) state ppid ...": the command may hold spaces and parentheses, so count from
        // the last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == pid)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// The highest VmHWM in `pid`'s process tree. A shell that runs a tool forks it rather than exec it
// (Debian's dash does), so the tool's memory is in a descendant.
long TreePeakKilobytes(pid_t pid) {
    long peak = ReadHighWaterKilobytes(pid);
    for (const pid_t child : ChildrenOf(pid))
        peak = std::max(peak, TreePeakKilobytes(child));
    return peak;
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Closed by a successful exec: until then the child is a copy of this process, and its memory would
    // count the pages it shares with us (wait4's maxrss does exactly that, so it is not used).
    int execed[2];
    if (::pipe2(execed, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(execed[0]);
        ::close(execed[1]);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (options.discardOutput) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
        }
        ::execv(args[0], args.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(execed[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(execed[1]);
    int execError = 0;
    ssize_t got;
    do
        got = ::read(execed[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    ::close(execed[0]);

    // Sampled while it runs: a high-water mark only grows, so the last readings hold the peak.
    std::atomic<bool> ended{false};
    long peak = 0;
    std::thread sampler;
    if (got == 0 && options.samplePeak) {
        sampler = std::thread([&] {
            while (!ended.load()) {
                peak = std::max(peak, TreePeakKilobytes(child));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Waited for without reaping, so the sampler never reads a pid that has been given to another process.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ended = true;
    if (sampler.joinable())
        sampler.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + argv[0] + " " + argv.back());
    return {seconds, peak};
}

}  // namespace brightmoor::bench
