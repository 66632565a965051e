// Every file a tool writes, as a user meets it: the real sulvara-helpc told to write its Help file onto
// whatever stands at the output's name, on scratch nodes made here. A file is replaced whole with its
// mode kept, hard links all see the new bytes, links stay links, a device or a pipe is written as it is,
// and what takes no file is refused in German; nothing is left half written, nothing waits for ever.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

constexpr const char* kOld = "die alte Datei";
// A help source whose file is far below a pipe's buffer: the pipe takes it all before anyone reads.
constexpr const char* kSource = "@Breite 40\n@Thema\n@Titel Inhalt\n[InseratorenHaus]\n@Thema\n@Titel Fehlt\n"
                                "@Thema InseratorenHaus\n@Titel Start\nText\n";
constexpr int kNoHangSeconds = 20;
constexpr uid_t kSomeoneElse = 65534;  // the owner root gives the old file, as a user's file

struct Node {
    struct stat st {};
    bool exists = false;
};

Node Look(const std::string& path) {
    Node node;
    node.exists = lstat(path.c_str(), &node.st) == 0;
    return node;
}

mode_t Umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

struct OutputFileTest : ::testing::Test {
    testfiles::TempDir dir{"sulvara-output"};
    std::string expected;  // the Help file of kSource

    void SetUp() override {
        testfiles::WriteBytes(dir / "quelle.txt", kSource);
        const testfiles::ProgramRun reference = WriteTo(dir / "referenz.qxh");
        ASSERT_EQ(reference.status, 0) << reference.err;
        expected = testfiles::ReadBytes(dir / "referenz.qxh");
        ASSERT_FALSE(expected.empty());
    }

    // sulvara-helpc quelle.txt -o PATH; an alarm ends it should it ever wait.
    testfiles::ProgramRun WriteTo(const std::string& output) {
        return testfiles::RunProgram(HELPC_PATH, {dir / "quelle.txt", "-o", output}, dir.path, [] {
            alarm(kNoHangSeconds);
            return true;
        });
    }

    // Whatever the run left behind beside its nodes: a temporary file is a name that starts with '.'.
    std::vector<std::string> LeftOver(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.front() == '.') names.push_back(name);
        }
        return names;
    }
};

// A device node of the kind and number given (1, 3 is the null device); empty, and why, where none can be
// made: only root may, and only where devices are allowed.
std::string MakeDevice(const std::string& path, mode_t kind, dev_t number, std::string& skipped) {
    if (geteuid() != 0) {
        skipped = "only root makes a device node";
        return "";
    }
    if (mknod(path.c_str(), kind | 0600, number) != 0) {
        skipped = std::string("mknod: ") + std::strerror(errno);
        return "";
    }
    return path;
}

// One kind of node at the output's name.
struct Case {
    std::string what;
    // Makes the nodes in the folder (ending with '/'); the output's name there. Empty when the case cannot
    // be made here, with the reason in `skipped`.
    std::function<std::string(const std::string& folder, std::string& skipped)> make;
    int status = 0;
    std::string message;  // the one line on standard error after the folder; empty for none
    // What must hold afterwards.
    std::function<void(const std::string& folder, const std::string& expected)> check;
};

std::string MakeFile(const std::string& path, mode_t mode) {
    testfiles::WriteBytes(path, kOld);
    chmod(path.c_str(), mode);
    return path;
}

TEST_F(OutputFileTest, WhatStandsAtTheOutputsNameDecidesHowItIsWritten) {
    const std::vector<Case> cases = {
        {"nothing: a new file with the usual mode",
         [](const std::string& f, std::string&) { return f + "neu.qxh"; }, 0, "",
         [](const std::string& f, const std::string& bytes) {
             EXPECT_EQ(testfiles::ReadBytes(f + "neu.qxh"), bytes);
             EXPECT_EQ(Look(f + "neu.qxh").st.st_mode & 07777, 0666 & ~Umask());
         }},
        {"a file with one name: replaced, its mode 0640 and (as root) its owner kept",
         [](const std::string& f, std::string&) {
             const std::string path = MakeFile(f + "alt.qxh", 0640);
             if (geteuid() == 0 && chown(path.c_str(), kSomeoneElse, kSomeoneElse) != 0) return std::string();
             return path;
         },
         0, "",
         [](const std::string& f, const std::string& bytes) {
             const Node node = Look(f + "alt.qxh");
             EXPECT_EQ(testfiles::ReadBytes(f + "alt.qxh"), bytes);
             EXPECT_EQ(node.st.st_mode & 07777, 0640u);
             EXPECT_EQ(node.st.st_uid, geteuid() == 0 ? kSomeoneElse : geteuid());
             EXPECT_EQ(node.st.st_gid, geteuid() == 0 ? kSomeoneElse : getegid());
         }},
        {"a file with two names: both see the new bytes",
         [](const std::string& f, std::string&) {
             MakeFile(f + "eins.qxh", 0644);
             link((f + "eins.qxh").c_str(), (f + "zwei.qxh").c_str());
             return f + "zwei.qxh";
         },
         0, "",
         [](const std::string& f, const std::string& bytes) {
             EXPECT_EQ(testfiles::ReadBytes(f + "eins.qxh"), bytes);
             EXPECT_EQ(testfiles::ReadBytes(f + "zwei.qxh"), bytes);
             EXPECT_EQ(Look(f + "eins.qxh").st.st_ino, Look(f + "zwei.qxh").st.st_ino);
             EXPECT_EQ(Look(f + "eins.qxh").st.st_nlink, 2u);
         }},
        {"a chain of links into another folder: the links stay, the target is replaced beside itself",
         [](const std::string& f, std::string&) {
             std::filesystem::create_directory(f + "ziel");
             MakeFile(f + "ziel/echt.qxh", 0600);
             symlink("ziel/echt.qxh", (f + "zweiter").c_str());
             symlink((f + "zweiter").c_str(), (f + "erster").c_str());
             return f + "erster";
         },
         0, "",
         [](const std::string& f, const std::string& bytes) {
             EXPECT_TRUE(S_ISLNK(Look(f + "erster").st.st_mode));
             EXPECT_TRUE(S_ISLNK(Look(f + "zweiter").st.st_mode));
             EXPECT_EQ(std::filesystem::read_symlink(f + "zweiter"), "ziel/echt.qxh");
             EXPECT_EQ(testfiles::ReadBytes(f + "ziel/echt.qxh"), bytes);
             EXPECT_EQ(Look(f + "ziel/echt.qxh").st.st_mode & 07777, 0600u);
         }},
        {"a link that leads nowhere: its target is made",
         [](const std::string& f, std::string&) {
             symlink("gibtsnoch.qxh", (f + "verweis").c_str());
             return f + "verweis";
         },
         0, "",
         [](const std::string& f, const std::string& bytes) {
             EXPECT_TRUE(S_ISLNK(Look(f + "verweis").st.st_mode));
             EXPECT_EQ(testfiles::ReadBytes(f + "gibtsnoch.qxh"), bytes);
         }},
        {"links in a circle: refused",
         [](const std::string& f, std::string&) {
             symlink("b", (f + "a").c_str());
             symlink("a", (f + "b").c_str());
             return f + "a";
         },
         2, "a kann nicht geschrieben werden: zu viele symbolische Verknüpfungen",
         [](const std::string& f, const std::string&) { EXPECT_TRUE(S_ISLNK(Look(f + "a").st.st_mode)); }},
        {"a character device like /dev/null: written to, and still the device",
         [](const std::string& f, std::string& skipped) {
             return MakeDevice(f + "null", S_IFCHR, makedev(1, 3), skipped);
         },
         0, "",
         [](const std::string& f, const std::string&) {
             const Node node = Look(f + "null");
             EXPECT_TRUE(S_ISCHR(node.st.st_mode));
             EXPECT_EQ(node.st.st_rdev, makedev(1, 3));
         }},
        {"a block device: refused",
         [](const std::string& f, std::string& skipped) {
             return MakeDevice(f + "platte", S_IFBLK, makedev(7, 0), skipped);  // the first loop disk's number
         },
         2, "platte ist ein Blockgerät (ein ganzer Datenträger): dorthin wird nichts geschrieben",
         [](const std::string& f, const std::string&) { EXPECT_TRUE(S_ISBLK(Look(f + "platte").st.st_mode)); }},
        {"a named pipe no one reads: refused at once",
         [](const std::string& f, std::string&) {
             mkfifo((f + "rohr").c_str(), 0600);
             return f + "rohr";
         },
         2, "rohr ist eine benannte Pipe (FIFO), aus der niemand liest",
         [](const std::string& f, const std::string&) { EXPECT_TRUE(S_ISFIFO(Look(f + "rohr").st.st_mode)); }},
        {"a folder: refused",
         [](const std::string& f, std::string&) {
             std::filesystem::create_directory(f + "ordner");
             return f + "ordner";
         },
         2, "ordner ist ein Ordner: geben Sie den Namen einer Datei an",
         [](const std::string& f, const std::string&) { EXPECT_TRUE(std::filesystem::is_empty(f + "ordner")); }},
        {"a socket: refused",
         [](const std::string& f, std::string& skipped) -> std::string {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = f + "sock";
             if (path.size() >= sizeof address.sun_path) {
                 skipped = "the scratch folder's name is too long for a socket";
                 return "";
             }
             std::strcpy(address.sun_path, path.c_str());
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             if (!bound) skipped = std::string("bind: ") + std::strerror(errno);
             close(fd);
             return bound ? path : "";
         },
         2, "sock ist ein Socket: dorthin lässt sich keine Datei schreiben",
         [](const std::string& f, const std::string&) { EXPECT_TRUE(S_ISSOCK(Look(f + "sock").st.st_mode)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir scratch{"sulvara-node"};
        std::string skipped;
        const std::string output = c.make(scratch.path, skipped);
        if (output.empty()) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.what.c_str(), skipped.c_str());
            continue;
        }
        const testfiles::ProgramRun run = WriteTo(output);
        EXPECT_EQ(run.signal, 0) << "it hung, or died";
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.message.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err, "sulvara-helpc: " + scratch.path + c.message + "\n");
        }
        c.check(scratch.path, expected);
        EXPECT_EQ(LeftOver(scratch.path), std::vector<std::string>{});
        if (std::filesystem::is_directory(scratch / "ziel")) {
            EXPECT_EQ(LeftOver(scratch / "ziel"), std::vector<std::string>{});
        }
    }
}

// With a reader on the pipe, the bytes go through it.
TEST_F(OutputFileTest, ANamedPipeWithAReaderGetsTheBytes) {
    const std::string pipe = dir / "rohr";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const testfiles::ProgramRun run = WriteTo(pipe);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(S_ISFIFO(Look(pipe).st.st_mode));
}

}  // namespace
