// Places: finding a reader's Ad file and its form, opening both for reading, and what the form's fields
// are called.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "ads/ads.h"
#include "ads/internal.h"
#include "sys/sys.h"

namespace ads {
namespace {

// The names the program uses; files are matched without regard to case, as on DOS.
constexpr std::string_view kAdFileName = "anzeigen.dat";
constexpr std::string_view kFormName = "Sulvara.use";
constexpr std::string_view kNumberName = "Nr";
constexpr std::string_view kFileName = "Datei";

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular files of a folder whose names equal `name` without regard to case (the folder's paths);
// `err` receives the errno when the folder cannot be read.
std::vector<std::string> FilesNamed(const std::string& folder, std::string_view name, int& err) {
    std::vector<std::string> found;
    err = 0;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        err = errno;
        return found;
    }
    while (const dirent* entry = readdir(dir)) {
        if (!sys::EqualIgnoringAsciiCase(entry->d_name, name)) continue;
        if (const std::string path = folder + entry->d_name; IsRegularFile(path)) found.push_back(path);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// Whether the folder holds anything (a file, a folder, ...) under `name`, without regard to case.
bool HasEntryNamed(const std::string& folder, std::string_view name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        if (sys::EqualIgnoringAsciiCase(entry.path().filename().string(), name)) return true;
    }
    return false;
}


// Two files that the program would both take for the one it wants: it cannot be said which is meant.
Failure Ambiguous(const std::vector<std::string>& files, std::string_view what) {
    return std::string(what) + ": " + Quoted(files[0]) + " und " + Quoted(files[1]) +
           " unterscheiden sich nur in Gro\xC3\x9F- und Kleinschreibung; welche gemeint ist, bleibt offen. "
           "Bitte eine davon umbenennen";
}

// A store's message (CP437) in UTF-8, with the paths it names whole: the store writes a path in code page
// 437, which loses the characters it lacks ("Łukasz" would read "ukasz").
std::string WithWholeNames(std::string_view cp437, const std::vector<std::string>& paths) {
    std::string text = ToUtf8(cp437);
    for (const std::string& path : paths) {
        const std::string lossy = ToUtf8(sys::Utf8ToCp437(path));
        if (lossy == path || lossy.empty()) continue;
        for (std::size_t at = 0; (at = text.find(lossy, at)) != std::string::npos; at += path.size()) {
            text.replace(at, lossy.size(), path);
        }
    }
    return text;
}

std::string AsFolder(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The text in front of field `i` on its line, after the field before it on the same line.
std::string LabelOf(const store::FormTemplate& form, std::size_t i) {
    const int row = form.Fields[i].Row;
    if (row < 1 || row > form.LineCount()) return "";
    const std::string& line = form.FormLines[static_cast<std::size_t>(row - 1)];
    std::size_t from = 0;
    for (std::size_t k = 0; k < i; ++k) {
        const store::Field& before = form.Fields[k];
        if (before.Row == row) from = static_cast<std::size_t>(before.Column - 1) + before.Mask.size() + 1;
    }
    const std::size_t to = static_cast<std::size_t>(std::max(form.Fields[i].Column - 2, 0));  // the "<"
    if (from >= to || from >= line.size()) return "";
    std::string label = Trimmed(std::string_view(line).substr(from, to - from));
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

// What a store's outcome says to a reader of the tool's messages.
Failure FailureOf(const store::Outcome& outcome, const std::vector<std::string>& paths) {
    if (outcome.error.failed()) return outcome.error;
    return WithWholeNames(outcome.message, paths);
}

// Standard input as a file the store can read: itself when it is one (a redirection), else a copy in an
// unnamed temporary file. The path to open it by; `fd` is to be closed once it is open.
Failure StandardInputFile(std::string& path, int& fd) {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        fd = -1;
        path = "/proc/self/fd/0";
        return {};
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = folder + "/sulvara-ads-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return "die Standardeingabe l\xC3\xA4sst sich nicht zwischenspeichern (" + folder + "): " + ToUtf8(sys::SystemErrorText(errno));
        unlink(name.c_str());
    }
    std::string buffer(std::size_t{1} << 20, '\0');
    for (;;) {
        const ssize_t got = sys::Uninterrupted([&] { return read(STDIN_FILENO, buffer.data(), buffer.size()); });
        if (got == 0) break;
        int err = got < 0 ? errno : sys::WriteAll(fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (err != 0) {
            close(fd);
            return std::string(got < 0 ? "die Standardeingabe l\xC3\xA4sst sich nicht lesen: "
                                       : "die Standardeingabe l\xC3\xA4sst sich nicht zwischenspeichern: ") +
                   ToUtf8(sys::SystemErrorText(err));
        }
    }
    path = "/proc/self/fd/" + std::to_string(fd);
    return {};
}

// What the journal beside the Ad file means for the ads shown: the change of an F10 that was cut short.
void LookAtJournal(Place& place) {
    const store::JournalState journal = store::InspectJournal(place.file, place.form);
    if (journal.error.failed()) {
        place.journalProblem = sys::ErrorMessage(journal.error);
    } else if (journal.kind == store::JournalState::Kind::Pending) {
        place.pending = {journal.adNumber, journal.changeStart, journal.changeBytes};
        place.count = store::AdCountForLength(std::max(place.length, place.pending.End()), place.form.RecordLength());
    }
}

}  // namespace

Failure OpenPlace(const std::string& place, const std::string& formPath, Place& opened) {
    ClosePlace(opened);
    const bool standardInput = place == "-";
    if (standardInput && formPath.empty()) {
        return "- (die Standardeingabe) braucht --form: neben ihr liegt kein Formular";
    }
    const bool folder = !standardInput && (place.empty() || IsDirectory(place));
    std::string adPath = folder ? AsFolder(place) + std::string(kAdFileName) : place;
    int inputCopy = -1;
    if (standardInput) {
        if (Failure failure = StandardInputFile(adPath, inputCopy); failure.failed()) return failure;
    } else {
        // Two files that differ only in case are never a silent choice, as in the program.
        const sys::PathParts parts = sys::SplitPath(adPath);
        int err = 0;
        const std::vector<std::string> files = FilesNamed(parts.dir, parts.name, err);
        if (err == EACCES || err == EPERM) {
            return "den Ordner " + Quoted(parts.dir.empty() ? "." : parts.dir) + " darf sulvara-ads nicht lesen: " +
                   ToUtf8(sys::SystemErrorText(err));
        }
        if (files.size() > 1) return Ambiguous(files, "zwei Anzeigendateien");
    }
    const std::vector<std::string> names = {adPath, formPath, place};
    // The Ad file first: when it is missing, the form beside it is missing because of it.
    store::AdFile probe;
    store::Outcome found = store::OpenAdFileForReading(adPath, 1, probe);
    store::CloseAdFile(probe);
    if (!found.ok()) {
        if (inputCopy >= 0) close(inputCopy);
        if (folder && !HasEntryNamed(AsFolder(place), kAdFileName)) {
            return (place.empty() ? std::string("im aktuellen Ordner") : "im Ordner " + place) +
                   " gibt es keine Anzeigendatei (ANZEIGEN.DAT)";
        }
        return FailureOf(found, names);
    }
    const std::string form = formPath.empty() ? sys::SplitPath(adPath).dir + std::string(kFormName) : formPath;
    {
        const sys::PathParts parts = sys::SplitPath(form);
        int err = 0;
        const std::vector<std::string> forms = FilesNamed(parts.dir, parts.name, err);
        if (forms.size() > 1) {
            if (inputCopy >= 0) close(inputCopy);
            return Ambiguous(forms, "zwei Formulare");
        }
    }
    store::Outcome read = store::ReadFormTemplate(form, opened.form);
    store::Outcome open = read.ok() ? store::OpenAdFileForReading(adPath, opened.form.RecordLength(), opened.file) : read;
    if (inputCopy >= 0) close(inputCopy);  // the store's own descriptor keeps the copy
    if (!open.ok()) return FailureOf(open, {adPath, form, place});
    opened.name = standardInput ? std::string(kStandardInputName) : opened.file.path;
    if (sys::Error length = store::ReadAdFileLength(opened.file, opened.length); length.failed()) return length;
    opened.storedCount = opened.count = store::AdCountForLength(opened.length, opened.form.RecordLength());
    if (!standardInput) LookAtJournal(opened);
    return {};
}

std::string MisfitWarning(const Place& place) {
    const std::int64_t recordLength = place.form.RecordLength();
    if (recordLength <= 0 || place.length % recordLength == 0) return "";
    return place.name + ": Warnung: die Datei ist " + std::to_string(place.length) + " Bytes lang, kein Vielfaches der " +
           std::to_string(recordLength) + " Bytes eines Satzes nach dem Formular; ist es nicht das Formular, mit dem sie "
           "geschrieben wurde, stehen die Felder verschoben";
}

std::string PendingNote(const Place& place) {
    if (!place.journalProblem.empty()) {
        return place.name + ": Hinweis: " + place.journalProblem + "; die Anzeigen stehen hier, wie die Datei sie enth\xC3\xA4lt";
    }
    if (place.pending.ad == 0) return "";
    return place.name + ": Hinweis: Anzeige " + std::to_string(place.pending.ad) + " steht hier, wie Sulvara sie beim "
           "n\xC3\xA4" "chsten Start aus dem Journal \xC3\xBC" "bernimmt: ihre Sicherung (F10) wurde abgebrochen";
}

void ClosePlace(Place& place) {
    store::CloseAdFile(place.file);
    place = Place{};
}

std::vector<std::string> FieldNames(const store::FormTemplate& form) {
    std::set<std::string> taken{std::string(kNumberName), std::string(kFileName)};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < form.Fields.size(); ++i) {
        std::string name = LabelOf(form, i);
        if (name.empty()) name = "Feld " + std::to_string(i + 1);
        std::string unique = name;
        for (int n = 2; taken.count(unique) != 0; ++n) unique = name + " " + std::to_string(n);
        taken.insert(unique);
        names.push_back(unique);
    }
    return names;
}

bool IsBlankRecord(std::string_view record) {
    for (char c : record) {
        if (c != ' ' && c != '\0') return false;
    }
    return true;
}

Failure NoSuchAd(const Place& place, std::int32_t n) {
    return place.name + ": Anzeige " + std::to_string(n) + " gibt es nicht, die Datei hat " +
           (place.count == 1 ? std::string("eine Anzeige") : std::to_string(place.count) + " Anzeigen");
}

Failure CheckRange(const Place& place, const Range& range) {
    if (range.from < 0 || range.from > place.count) return NoSuchAd(place, range.from);
    if (range.to < 0 || range.to > place.count) return NoSuchAd(place, range.to);
    if (range.from > 0 && range.to > 0 && range.from > range.to) {
        return "--from " + std::to_string(range.from) + " liegt hinter --to " + std::to_string(range.to);
    }
    return {};
}

}  // namespace ads
