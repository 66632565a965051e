// Files for the unit tests: a temporary folder removed with everything in it, and whole files read and
// written as bytes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testfiles {

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The lines of a text, each without its LF; a last line without LF is left out.
inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// A fresh folder under the temporary directory; `path` ends with '/'.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& prefix = "sulvara") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) path = pattern + "/";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + name; }
};

// A FIFO made for a test, and the reader a test may hold open on it: a reader that takes nothing, so that
// a writer finds someone there and still cannot get its bytes away.
struct Fifo {
    std::string path;
    bool made = false;
    int reader = -1;
    explicit Fifo(std::string at) : path(std::move(at)) { made = mkfifo(path.c_str(), 0600) == 0; }
    ~Fifo() { CloseReader(); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    bool OpenReader() {
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return reader >= 0;
    }
    void CloseReader() {
        if (reader >= 0) close(reader);
        reader = -1;
    }
};

// Runs `body` (returning the exit status) in a child process whose standard output goes to `outPath`;
// gives back the exit status (-1 when it did not exit normally) and what it wrote.
template <typename Body>
std::pair<int, std::string> RunChild(const std::string& outPath, Body body) {
    std::fflush(nullptr);  // or the child's exit writes the test runner's buffered output a second time
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(outPath)};
}

// What a program gave: its exit status (-1 when a signal ended it), that signal, and what it wrote.
struct ProgramRun {
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs `program` with `args` as its users run it: standard output and error go into files in `scratchDir`
// (which end with '/' and are removed again); in the child, `setup` runs just before the program (false:
// exit status 125), after a change into `workDir` when that is not empty.
template <typename Setup>
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratchDir,
                      Setup setup, const std::string& workDir = "") {
    const std::string outPath = scratchDir + ".stdout";
    const std::string errPath = scratchDir + ".stderr";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(126);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        if (!setup()) _exit(125);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                   ReadBytes(outPath), ReadBytes(errPath)};
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& scratchDir) {
    return RunProgram(program, args, scratchDir, [] { return true; });
}

}  // namespace testfiles
