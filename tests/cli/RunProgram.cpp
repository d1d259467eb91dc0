/*
 * Runs a program as a child process whose standard streams are files in a temporary folder of its
 * own, then hands back its exit status and what it wrote. RunProgram does this in one blocking
 * call without a time limit, while CRunningProgram separates start, signal and wait so that a
 * caller can act on the live process. Both start the child through Spawn and remove the folder at
 * the end. With files instead of pipes, a child with much output can't stall on a full pipe.
 */
#include "cli/RunProgram.h"

#include "support/TempFarm.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

namespace {

// Keyed by name, so a value from env replaces the inherited one instead of appearing twice. The
// split is at the first '=', so "A=b=c" keeps "b=c" as its value.
std::vector<std::string> Environment(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; e++) {
        const std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos)
            merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env)
        merged[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : merged)
        out.push_back(k + "=" + v);
    return out;
}

// The pointers refer to the strings' own buffers: the vector must stay alive and unchanged until
// the spawn call returns. The closing null ends the list, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts program with its standard streams on files in dir; the process id, or -1.
int Spawn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env) {
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore = Environment(env);
    std::vector<char*> argv = Pointers(argStore);
    std::vector<char*> envp = Pointers(envStore);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir + "/stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // posix_spawn returns its error number directly and takes program as a path, without a PATH
    // search.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::string MakeDir() {
    return MakeTempFolder("qxrun");
}

// Death by signal is mapped as shells do it: SIGKILL (9) gives 137.
int StatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

CRunningProgram::CRunningProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env)
    : dir(MakeDir()) {
    if (dir.empty())
        return;
    // Spawn opens stdin without O_CREAT, so the file must exist first; being empty, it gives the
    // child end-of-file at once.
    std::ofstream(dir + "/stdin").close();
    pid = Spawn(dir, program, args, env);
}

CRunningProgram::~CRunningProgram() {
    if (pid > 0 && !waited) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

// Once Wait has reaped the child, its process id may belong to another process, hence the check of
// waited.
void CRunningProgram::Signal(int sig) {
    if (pid > 0 && !waited)
        kill(pid, sig);
}

std::string CRunningProgram::OutputSoFar() const {
    return Slurp(dir + "/stdout");
}

// Polls every 10 ms and counts only the sleeps: a timeoutMs of 25 is checked at 0, 10, 20 and 30,
// then the child is killed. A timeout gives status -1 but still returns the output written so far.
ProgramResult CRunningProgram::Wait(int timeoutMs) {
    ProgramResult result;
    if (pid <= 0 || waited)
        return result;
    int status = 0;
    for (int waitedMs = 0;; waitedMs += 10) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.status = StatusOf(status);
            break;
        }
        if (waitedMs >= timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.status = -1;
            break;
        }
        usleep(10000);
    }
    waited = true;
    result.out = Slurp(dir + "/stdout");
    result.err = Slurp(dir + "/stderr");
    return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinText, const std::map<std::string, std::string>& env) {
    ProgramResult result;
    const std::string dir = MakeDir();
    if (dir.empty())
        return result;
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // child opens the file.
    std::ofstream(dir + "/stdin", std::ios::binary) << stdinText;
    const int pid = Spawn(dir, program, args, env);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = StatusOf(status);
        result.out = Slurp(dir + "/stdout");
        result.err = Slurp(dir + "/stderr");
    }
    std::filesystem::remove_all(dir);
    return result;
}
