// Helpers shared by the printing tests: temporary folders, whole files, environment variables that are put
// back after a test, and a capture of the test's own standard output and error.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "test_files.h"

namespace printtest {

using testfiles::TempDir;
inline std::string ReadAll(const std::string& path) { return testfiles::ReadBytes(path); }
inline void WriteAll(const std::string& path, const std::string& bytes) { testfiles::WriteBytes(path, bytes); }

// Sets (or unsets, for nullopt) an environment variable and puts the old value back at the end of scope.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string variable, std::optional<std::string> value) : name(std::move(variable)) {
        if (const char* current = std::getenv(name.c_str())) old = current;
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    ~ScopedEnv() {
        if (old) {
            setenv(name.c_str(), old->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

// Sends this process's standard output and error into a file while it lives; Text() ends the capture.
struct OutputCapture {
    TempDir dir;
    int savedOut = -1, savedErr = -1;
    OutputCapture() {
        fflush(stdout);
        fflush(stderr);
        int fd = open((dir / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        savedOut = dup(1);
        savedErr = dup(2);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    std::string Text() {
        if (savedOut >= 0) {
            fflush(stdout);
            fflush(stderr);
            dup2(savedOut, 1);
            dup2(savedErr, 2);
            close(savedOut);
            close(savedErr);
            savedOut = savedErr = -1;
        }
        return ReadAll(dir / "captured");
    }
    ~OutputCapture() { Text(); }
};

// The program makes every descriptor close-on-exec; descriptors this test process inherited from its
// runner are marked too, so that only a leak of the port itself can show in a command.
inline void MarkInheritedCloseOnExec() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

}  // namespace printtest
