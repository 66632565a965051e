// What the program does with whatever it finds at its journal's name (ANZEIGEN.JNL), as a user meets it:
// the real program in a pseudo-terminal, started on a program directory of five ads with that thing beside
// them. Something that is not a journal (a link, a folder, a FIFO, a file of another user) stops the start
// with a German message, nothing touched; a journal without a usable entry is set aside with a message
// once the main screen is up; a torn entry goes unseen; a complete one completes its ad. And the journal
// that F10 makes: never through a link planted after the start, and no more open than the Ad file.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app_test.h"
#include "small_form.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// The screen's text without blanks and row ends, so that a message wrapped anywhere reads as one.
std::string Unwrapped(std::string text) {
    std::erase_if(text, [](char ch) { return ch == '|' || ch == ' '; });
    return text;
}

// The names in the folder that begin with `prefix`.
std::vector<std::string> NamesStartingWith(const ProgramDir& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
}

const std::string kFiveAds = NumberedAds(5);
const std::string kNewAd2 = Record("GEAENDERT", "Name 2", {"Text von Anzeige 2"}, "10002");

std::string EntryFor(const ProgramDir& dir, std::int32_t n, const std::string& file, const std::string& record) {
    return smallform::EntryOver(n, static_cast<std::int64_t>(file.size()), file, record,
                                smallform::LayoutOf(dir.File("Sulvara.use")));
}

struct LeftoverCase {
    const char* what;
    std::function<bool(const ProgramDir&)> place;  // puts it at ANZEIGEN.JNL; false where it cannot be made here
    std::string says;  // the message (UTF-8; its rows separated by "|"): after "Das Journal <path> ", or the notice
    bool starts;
    std::string after = kFiveAds;  // the Ad file afterwards
};

bool Link(const std::string& target, const ProgramDir& dir) {
    return symlink(target.c_str(), dir.File("ANZEIGEN.JNL").c_str()) == 0;
}

bool HardLink(const std::string& name, const ProgramDir& dir) {
    return link(dir.File(name).c_str(), dir.File("ANZEIGEN.JNL").c_str()) == 0;
}

bool Put(const std::string& bytes, const ProgramDir& dir) {
    dir.Write("ANZEIGEN.JNL", bytes);
    return true;
}

// The program started on each: the Ad file afterwards byte for byte, the message, and whether it starts.
TEST(ALeftoverAtTheJournalsName, IsRefusedSetAsideOrSettled) {
    const LeftoverCase cases[] = {
        {"nothing", [](const ProgramDir&) { return true; }, "", true},
        {"a symbolic link to the Ad file", [](const ProgramDir& d) { return Link("ANZEIGEN.DAT", d); },
         "ist eine symbolische Verknüpfung", false},
        {"a symbolic link to another file",
         [](const ProgramDir& d) {
             d.Write("BRIEF.TXT", "Lieber Otto");
             return Link(d.File("BRIEF.TXT"), d);
         },
         "ist eine symbolische Verknüpfung", false},
        {"a dangling symbolic link", [](const ProgramDir& d) { return Link("NIRGENDS", d); },
         "ist eine symbolische Verknüpfung", false},
        {"a hard link to the Ad file", [](const ProgramDir& d) { return HardLink("ANZEIGEN.DAT", d); },
         "ist die Anzeigendatei selbst", false},
        {"a hard link to another file",
         [](const ProgramDir& d) {
             d.Write("BRIEF.TXT", "Lieber Otto");
             return HardLink("BRIEF.TXT", d);
         },
         "hat 2 Namen (harte Verknüpfung)", false},
        {"a directory", [](const ProgramDir& d) { return std::filesystem::create_directory(d.File("ANZEIGEN.JNL")); },
         "ist ein Verzeichnis", false},
        {"a FIFO", [](const ProgramDir& d) { return mkfifo(d.File("ANZEIGEN.JNL").c_str(), 0644) == 0; },
         "ist eine benannte Pipe (FIFO)", false},
        {"a socket",
         [](const ProgramDir& d) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = d.File("ANZEIGEN.JNL");
             if (path.size() >= sizeof address.sun_path) return false;
             path.copy(address.sun_path, path.size());
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             close(fd);
             return bound;
         },
         "ist ein Socket", false},
        {"a device (as root)",
         [](const ProgramDir& d) { return mknod(d.File("ANZEIGEN.JNL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "ist ein Gerät", false},
        {"a file of another user (as root)",
         [](const ProgramDir& d) {
             d.Write("ANZEIGEN.JNL", "");
             return geteuid() == 0 && chown(d.File("ANZEIGEN.JNL").c_str(), 65534, 65534) == 0;
         },
         "gehört einem anderen Benutzer", false},
        {"foreign text", [](const ProgramDir& d) { return Put("Einkaufsliste: Milch, Brot\n", d); },
         "Das Journal ANZEIGEN.JNL hatte keinen brauchbaren Eintrag:|Es enthält fremde Daten, keinen Eintrag von Sulvara.",
         true},
        {"an entry and NUL bytes after it",
         [](const ProgramDir& d) { return Put(EntryFor(d, 2, kFiveAds, kNewAd2) + std::string(16, '\0'), d); },
         "Hinter seinem Eintrag stehen noch weitere Bytes.|Es war für Anzeige Nr. 2; die Anzeigendatei blieb, wie sie war.",
         true},
        {"an entry of another record length",
         [](const ProgramDir& d) { return Put(smallform::EntryOver(2, 100, std::string(100, 'x'), std::string(50, 'y'), 0), d); },
         "Sein Eintrag ist für Sätze von 50 statt 1043 Bytes (ein anderes Formular).", true},
        {"a torn entry",
         [](const ProgramDir& d) {
             const std::string entry = EntryFor(d, 2, kFiveAds, kNewAd2);
             return Put(entry.substr(0, entry.size() / 2), d);
         },
         "", true},
        {"a complete entry that fits", [](const ProgramDir& d) { return Put(EntryFor(d, 2, kFiveAds, kNewAd2), d); }, "",
         true, NumberedAds(1) + kNewAd2 + kFiveAds.substr(2 * kRecordLength)},
    };
    for (const LeftoverCase& c : cases) {
        ProgramDir dir;
        dir.Write("ANZEIGEN.DAT", kFiveAds);
        if (!c.place(dir)) {
            std::cout << c.what << ": cannot be made here, left out\n";
            continue;
        }
        std::filesystem::file_status before = std::filesystem::symlink_status(dir.File("ANZEIGEN.JNL"));
        const std::string journalBefore = std::filesystem::is_regular_file(before) ? dir.Read("ANZEIGEN.JNL") : "";
        Session s(e2e::ProgramOptions(dir));
        if (!c.starts) {
            ASSERT_TRUE(s.WaitExit()) << c.what;
            EXPECT_TRUE(ExitedWith(s, 1)) << c.what << ": wait status " << s.ExitStatus();
            EXPECT_NE(Unwrapped(ScreenText(s)).find(Unwrapped("Das Journal " + dir.File("ANZEIGEN.JNL") + " " + c.says +
                                                              ". Sulvara startet so nicht")),
                      std::string::npos)
                << c.what << "\n" << s.Dump();
            ExpectTerminalRestored(s);
            EXPECT_EQ(std::filesystem::symlink_status(dir.File("ANZEIGEN.JNL")).type(), before.type()) << c.what << ": left as it is";
            if (std::filesystem::is_regular_file(before)) {
                EXPECT_EQ(dir.Read("ANZEIGEN.JNL"), journalBefore) << c.what;
            }
            if (std::filesystem::exists(dir.File("BRIEF.TXT"))) {
                EXPECT_EQ(dir.Read("BRIEF.TXT"), "Lieber Otto") << c.what << ": the file linked to";
            }
        } else {
            ASSERT_TRUE(s.Settle()) << c.what;
            const std::vector<std::string> aside = NamesStartingWith(dir, "ANZEIGEN.JNL.defekt-");
            if (!c.says.empty()) {
                ASSERT_EQ(aside.size(), 1u) << c.what;
                EXPECT_EQ(dir.Read(aside[0]), journalBefore) << c.what << ": kept whole";
                const std::string screen = ScreenText(s);
                for (std::size_t at = 0, end; at <= c.says.size(); at = end + 1) {
                    end = std::min(c.says.find('|', at), c.says.size());
                    EXPECT_NE(screen.find(c.says.substr(at, end - at)), std::string::npos) << c.what << "\n" << s.Dump();
                }
                EXPECT_NE(screen.find("Es liegt jetzt unter " + aside[0] + "."), std::string::npos) << c.what << "\n" << s.Dump();
                EXPECT_NE(screen.find("ie Anzeigendatei blieb, wie sie war."), std::string::npos) << c.what;
                ASSERT_TRUE(s.Char(' ').Settle()) << c.what;
                EXPECT_EQ(ScreenText(s).find("brauchbaren"), std::string::npos) << c.what << ": shown once\n" << s.Dump();
            } else {
                EXPECT_TRUE(aside.empty()) << c.what;
                EXPECT_EQ(ScreenText(s).find("Journal"), std::string::npos) << c.what << "\n" << s.Dump();
            }
            EXPECT_EQ(StatusAdNumber(s), 1) << c.what << "\n" << s.Dump();
            EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "ANZEIGE 1") << c.what;
            s.Key(VTERM_KEY_ESCAPE);
            ASSERT_TRUE(s.WaitExit()) << c.what;
            EXPECT_TRUE(ExitedWith(s, 0)) << c.what;
            EXPECT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.JNL"))) << c.what;
        }
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(c.after)) << c.what;
    }
}

// A link or a folder put at the journal's name after the start: the first F10 neither follows nor uses
// it, says what is there, and keeps the ad on screen; the Ad file stays as it was.
TEST(SomethingPutAtTheJournalsNameAfterTheStart, StopsF10WithAMessage) {
    struct Case {
        const char* what;
        std::function<bool(const ProgramDir&)> place;
        std::string says;
    };
    const Case cases[] = {
        {"a symbolic link to the Ad file", [](const ProgramDir& d) { return Link("ANZEIGEN.DAT", d); },
         "Das Journal ANZEIGEN.JNL ist eine symbolische Verknüpfung."},
        {"a directory", [](const ProgramDir& d) { return std::filesystem::create_directory(d.File("ANZEIGEN.JNL")); },
         "Das Journal ANZEIGEN.JNL ist ein Verzeichnis."},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.Write("ANZEIGEN.DAT", NumberedAds(2));
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle()) << c.what;
        ASSERT_TRUE(c.place(dir)) << c.what;
        ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
        ASSERT_TRUE(s.Text(U"geaendert").Settle());
        ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
        const std::string screen = ScreenText(s);
        for (const std::string& line : {std::string("Die Anzeige wurde NICHT gesichert!"), c.says,
                                         std::string("Bitte umbenennen oder entfernen und noch einmal sichern."),
                                         std::string("Ihre Eingaben sind noch da.")})
            EXPECT_NE(screen.find(line), std::string::npos) << c.what << ": " << line << "\n" << s.Dump();
        ASSERT_TRUE(s.Char(' ').Settle());
        EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "GEAENDERT") << c.what;
        EXPECT_EQ(StatusAdNumber(s), 2) << c.what;
        s.Key(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(s.WaitExit()) << c.what;
        EXPECT_TRUE(ExitedWith(s, 0)) << c.what;
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(NumberedAds(2))) << c.what;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("ANZEIGEN.JNL")))) << c.what << ": left";
    }
}

// Under umask 000 beside an Ad file only its owner may read and write, the journal that F10 makes is the
// same: nobody else can plant an entry in it.
TEST(TheJournalF10Makes, HasTheAdFilesPermissions) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(1));
    ASSERT_EQ(chmod(dir.File("ANZEIGEN.DAT").c_str(), 0600), 0);
    const mode_t saved = umask(0);
    Session s(e2e::ProgramOptions(dir));
    umask(saved);
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"biete").Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    struct stat st {};
    ASSERT_EQ(stat(dir.File("ANZEIGEN.JNL").c_str(), &st), 0) << "the journal lives from the first F10 to the end";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT").substr(0, 5), "BIETE");
}

}  // namespace
