// F10 where the disk cannot take the ad, as a user meets it: the real program in a pseudo-terminal with
// its Ad file on a full file system (a small tmpfs, or, where no file system can be mounted, a file size
// limit), on a read-only file, and while a reader beside it holds the bytes. Each time an ad is not
// stored: a German message, the ad still on screen as typed, the program going on, and the Ad file
// holding the same records, every old record unchanged. Over a stored ad on a full disk, where only the
// journal finds no room, the ad is stored.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// A view of the mounts of this test process alone, left again at the end: root in it can mount a small
// tmpfs and make a file read-only without anything else on the machine seeing it. Not active when the
// test does not run as root or the system does not let it.
class PrivateMounts {
public:
    PrivateMounts() {
        if (geteuid() != 0) return;
        original_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || unshare(CLONE_NEWNS) != 0) return;
        active_ = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    ~PrivateMounts() {
        if (original_ < 0) return;
        if (setns(original_, CLONE_NEWNS) != 0) ADD_FAILURE() << "leaving the private mounts: " << std::strerror(errno);
        close(original_);
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;
    bool Active() const { return active_; }

private:
    int original_ = -1;
    bool active_ = false;
};

// A small tmpfs on a fresh folder, inside private mounts; Path() empty when it could not be mounted.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const PrivateMounts& mounts) {
        if (!mounts.Active()) return;
        std::string pattern = "/tmp/sulvara-tmpfs-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        mountPoint_ = pattern;
        // Room for the program directory (the program, the tools and the help) and a little more.
        std::uintmax_t size = 1 << 20;
        for (const auto& entry : std::filesystem::directory_iterator(e2e::DistDir())) {
            if (entry.is_regular_file()) size += entry.file_size();
        }
        const std::string options = "size=" + std::to_string(size) + ",mode=0755";
        if (mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) == 0) path_ = mountPoint_;
    }
    ~SmallFileSystem() {
        if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
        if (!mountPoint_.empty()) rmdir(mountPoint_.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string mountPoint_, path_;
};

// A program directory made under `parent` (where the harness makes them when empty).
struct ProgramDirUnder {
    explicit ProgramDirUnder(const std::string& parent) : saved(Getenv("TMPDIR")) {
        if (!parent.empty()) setenv("TMPDIR", parent.c_str(), 1);
        dir.emplace();
        if (saved) {
            setenv("TMPDIR", saved->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    static std::optional<std::string> Getenv(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::optional<std::string> saved;
    std::optional<ProgramDir> dir;
};

// Fills the file system of `folder` until it takes no more bytes: the free space is then nil.
void FillUp(const std::string& folder) {
    const std::string path = folder + "/FUELLUNG.BIN";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    const std::string block(65536, 'F');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    close(fd);
}

// Brings up ad n with its rubric typed anew, presses F10 and returns the screen that F10 leaves.
std::string TypeAndStore(Session& s, int n) {
    for (int i = 1; i < n; ++i) EXPECT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(StatusAdNumber(s), n);
    EXPECT_TRUE(s.Text(U"neue rubrik").Settle());
    EXPECT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    return ScreenText(s);
}

// The message of an F10 that stored nothing, then the ad as typed still on screen, the program going on.
void ExpectNotStored(Session& s, const std::string& screen, int n, const std::string& reason, const std::string& where) {
    EXPECT_NE(screen.find("Die Anzeige wurde NICHT gesichert!"), std::string::npos) << where << "\n" << s.Dump();
    EXPECT_NE(screen.find(reason), std::string::npos) << where << "\n" << s.Dump();
    EXPECT_NE(screen.find("Ihre Eingaben sind noch da."), std::string::npos) << where;
    ASSERT_TRUE(s.Char(' ').Settle()) << where;
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "NEUE RUBRIK") << where;
    EXPECT_EQ(StatusAdNumber(s), n) << where;
}

// An F10 that stored: no message, and the status line says which ad it stored and how.
void ExpectStored(Session& s, const std::string& screen, const std::string& notice, const std::string& where) {
    EXPECT_EQ(screen.find("NICHT gesichert"), std::string::npos) << where << "\n" << s.Dump();
    EXPECT_NE(s.RowText(25).find(notice), std::string::npos) << where << "\n" << s.Dump();
}

void Quit(Session& s, const std::string& where) {
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit()) << where;
    EXPECT_TRUE(ExitedWith(s, 0)) << where;
}

const std::string kStored = Record("NEUE RUBRIK", "Name 2", {"Text von Anzeige 2"}, "10002");

// On a full tmpfs: over a stored ad, which needs no new room, F10 stores straight into the Ad file, though
// there is no room for the journal; a new ad is not stored and nothing changes, and once there is room
// again, the ad that stayed on screen is stored with the next F10.
TEST(F10OnAFullFileSystem, StoresOverAStoredAdAndKeepsANewOneOnScreen) {
    PrivateMounts mounts;
    SmallFileSystem tmpfs(mounts);
    if (tmpfs.Path().empty()) GTEST_SKIP() << "no tmpfs can be mounted here: the file size limit test stands in";
    for (int n : {2, 3}) {
        const std::string where = "F10 on ad " + std::to_string(n) + " of 2 on a full tmpfs";
        ProgramDirUnder under(tmpfs.Path());
        const ProgramDir& dir = *under.dir;
        dir.Write("ANZEIGEN.DAT", NumberedAds(2));
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle()) << where;
        FillUp(tmpfs.Path());
        const std::string stored = n == 2 ? NumberedAds(1) + kStored : NumberedAds(2) + Record("NEUE RUBRIK");
        if (n == 2) {
            ExpectStored(s, TypeAndStore(s, n), "Nr. 2 \u00fcberschrieben.", where);
            EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(stored)) << where;
            std::filesystem::remove(tmpfs.Path() + "/FUELLUNG.BIN");
        } else {
            ExpectNotStored(s, TypeAndStore(s, n), n, "Datentr\u00e4ger ist voll.", where);
            EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(NumberedAds(2))) << where;
            std::filesystem::remove(tmpfs.Path() + "/FUELLUNG.BIN");
            ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle()) << where;
            ExpectStored(s, ScreenText(s), "Nr. 3 neu gesichert.", where);
            EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(stored)) << where;
        }
        Quit(s, where);
        EXPECT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.JNL"))) << where;
    }
}

// A file size limit (as a quota or `ulimit -f` sets one) at the Ad file's length: a new ad cannot be
// appended. The limit does not end the program (it ignores SIGXFSZ): F10 says so and stores nothing.
TEST(F10BeyondTheFileSizeLimit, StoresNothingAndKeepsTheAdOnScreen) {
    ProgramDir dir;
    const std::string file = NumberedAds(2);
    dir.Write("ANZEIGEN.DAT", file);
    const auto started = StartWithFileSizeLimit(e2e::ProgramOptions(dir), file.size());
    ASSERT_TRUE(started);
    Session& s = *started;
    ASSERT_TRUE(s.Settle());
    ExpectNotStored(s, TypeAndStore(s, 3), 3, "Datei zu gro\u00df.", "F10 on ad 3 beyond the limit");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(file));
    // Over a stored ad, F10 still stores: straight into the file, as the journal would pass the limit.
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEUP).Settle());
    ASSERT_TRUE(s.Text(U"neue rubrik").Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    ExpectStored(s, ScreenText(s), "Nr. 2 \u00fcberschrieben.", "over a stored ad at the file size limit");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(NumberedAds(1) + kStored));
    Quit(s, "the file size limit");
}

// A write-protected Ad file (on a read-only mount when the test runs as root, whom file modes do not
// stop): the program starts on it, and F10 says it cannot write, over a stored ad and as a new one.
TEST(F10OnAReadOnlyFile, StoresNothingAndKeepsTheAdOnScreen) {
    ProgramDir dir;  // made and removed outside the private mounts
    PrivateMounts mounts;
    const std::string file = NumberedAds(2);
    dir.Write("ANZEIGEN.DAT", file);
    const std::string path = dir.File("ANZEIGEN.DAT");
    std::string reason = "Zugriff verweigert.";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    if (geteuid() == 0) {
        if (!mounts.Active() || mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            GTEST_SKIP() << "run as root, and no read-only mount can be made here";
        }
        reason = "Datentr\u00e4ger ist schreibgesch\u00fctzt.";
    }
    for (int n : {2, 3}) {
        const std::string where = "F10 on ad " + std::to_string(n) + " of a read-only file";
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle()) << where;
        EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "ANZEIGE 1") << where;
        ExpectNotStored(s, TypeAndStore(s, n), n, reason, where);
        Quit(s, where);
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(file)) << where;
        EXPECT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.JNL"))) << where;
    }
}

// A reader beside the program (sulvara-ads) holds a read lock on the bytes F10 would write, longer than F10
// waits: F10 says after 2 s that the Ad file is being read and stores nothing; once the reader is done, the
// next F10 stores the ad that stayed on screen.
TEST(F10WhileTheAdFileIsRead, SaysSoStoresNothingAndTheNextF10Stores) {
    ProgramDir dir;
    const std::string file = NumberedAds(2);
    dir.Write("ANZEIGEN.DAT", file);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const int reader = open(dir.File("ANZEIGEN.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(reader, F_OFD_SETLK, &lock), 0);
    const std::string screen = TypeAndStore(s, 2);
    EXPECT_NE(screen.find("Die Anzeige ist noch NICHT gesichert!"), std::string::npos) << s.Dump();
    EXPECT_NE(screen.find("Die Anzeigendatei wird gerade gelesen (etwa von sulvara-ads)."), std::string::npos) << s.Dump();
    EXPECT_NE(screen.find("Ihre Eingaben sind noch da. Bitte gleich noch einmal F10."), std::string::npos) << s.Dump();
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(file));
    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "NEUE RUBRIK");

    close(reader);
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    ExpectStored(s, ScreenText(s), "Nr. 2 \u00fcberschrieben.", "F10 once the reader is gone");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(NumberedAds(1) + kStored));
    Quit(s, "F10 while the Ad file is read");
}

}  // namespace
