// The Ad file's journal: its entry format, the one decision what a journal found at the start is, the
// checks of what stands at its name, and its life beside the program's Ad file (made by F10, settled or
// set aside at the start, removed at the end); and a reader's look at it.
//
// Why it holds: F10 syncs a complete entry into the journal before it touches the Ad file, and empties
// the journal only once the record is synced there. So whenever the Ad file may hold part of a record,
// the journal holds all of it, and the next start writes it again (writing an entry twice changes nothing).
// An entry that is torn (a kill or a full disk while the journal was written, or a power loss before its
// sync) is short; the Ad file was not touched yet, so dropping it leaves the old record. The Ad file
// itself keeps its format: no header, no marks.
//
// Why an entry carries what it overwrites: a journal may outlive the file it was written for (a backup
// restored beside it, a reader's file copied in, another form). An entry is replayed only into a file
// whose bytes at its place are still its old ones, its new ones, or a mix that a torn write leaves; and
// a journal that fits nothing is kept under another name, never emptied unseen.
// Format: docs/formats.md#the-journal
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "store/internal.h"
#include "store/store.h"
#include "sys/sys.h"

namespace store {

using detail::Change;
using detail::DisplayPath;
using detail::JournalEntry;
using detail::JournalVerdict;

namespace {

constexpr char kMagic[8] = {'S', 'U', 'L', 'V', 'J', 'R', 'N', '2'};
constexpr char kEarlierMagic[8] = {'S', 'U', 'L', 'V', 'J', 'R', 'N', 'L'};
constexpr std::size_t kMagicLength = sizeof kMagic;
constexpr std::size_t kHeader = 28;            // the header of either format
constexpr std::size_t kChecksumLength = 4;     // the CRC that ends an entry
constexpr std::size_t kEarlierChecksumAt = 24;  // the format before: the CRC in the header
// No form has records this long (50 fields of 255): a header that says more is not this program's.
constexpr std::uint64_t kLongestRecord = 1 << 20;

std::uint32_t Crc(std::string_view bytes, std::uint32_t crc = 0) { return sys::Crc32c(crc, bytes.data(), bytes.size()); }

// ---- The entry

// The header's fields, as they stand.
struct Header {
    bool earlier = false;
    std::uint64_t recordLength = 0;
    std::uint32_t layout = 0;
    std::int64_t adNumber = 0;
    std::int64_t oldLength = 0;  // negative when the stored value does not fit
};

// False when `bytes` do not begin with a whole header of either format.
bool ReadHeader(std::string_view bytes, Header& header) {
    if (bytes.size() < kHeader) return false;
    header.earlier = std::memcmp(bytes.data(), kEarlierMagic, kMagicLength) == 0;
    if (!header.earlier && std::memcmp(bytes.data(), kMagic, kMagicLength) != 0) return false;
    header.recordLength = sys::GetLittleEndian(bytes, 8, 4);
    const std::size_t fields = header.earlier ? 12 : 16;
    if (!header.earlier) header.layout = static_cast<std::uint32_t>(sys::GetLittleEndian(bytes, 12, 4));
    header.adNumber = static_cast<std::int64_t>(sys::GetLittleEndian(bytes, fields, 4));
    header.oldLength = static_cast<std::int64_t>(sys::GetLittleEndian(bytes, fields + 4, 8));
    return true;
}

std::int64_t OffsetOf(std::int64_t adNumber, std::int64_t recordLength) { return (adNumber - 1) * recordLength; }

// How many of the record's bytes lay inside a file of `oldLength` bytes.
std::int64_t OldPartLength(std::int64_t adNumber, std::int64_t oldLength, std::int64_t recordLength) {
    return std::clamp<std::int64_t>(oldLength - OffsetOf(adNumber, recordLength), 0, recordLength);
}

// The length of the entry the header begins; 0 when its fields make no entry.
std::uint64_t EntryLength(const Header& header) {
    const auto length = static_cast<std::int64_t>(header.recordLength);
    if (header.adNumber < 1 || header.adNumber > detail::kMaxAdCount || header.oldLength < 0 || length < 1 ||
        header.recordLength > kLongestRecord) {
        return 0;
    }
    if (header.earlier) return kHeader + header.recordLength;
    return kHeader + static_cast<std::uint64_t>(OldPartLength(header.adNumber, header.oldLength, length)) +
           header.recordLength + kChecksumLength;
}

// Whether the first `length` bytes are a whole entry whose checksum holds.
bool ChecksumHolds(std::string_view bytes, const Header& header, std::uint64_t length) {
    if (length == 0 || bytes.size() < length) return false;
    if (header.earlier) {
        const std::uint32_t crc = Crc(bytes.substr(kHeader, header.recordLength), Crc(bytes.substr(0, kEarlierChecksumAt)));
        return sys::GetLittleEndian(bytes, kEarlierChecksumAt, 4) == crc;
    }
    const std::size_t body = length - kChecksumLength;
    return sys::GetLittleEndian(bytes, body, 4) == Crc(bytes.substr(0, body));
}

JournalEntry EntryOf(std::string_view bytes, const Header& header) {
    JournalEntry entry;
    entry.adNumber = static_cast<std::int32_t>(header.adNumber);
    entry.oldLength = header.oldLength;
    entry.layout = header.layout;
    entry.earlierFormat = header.earlier;
    const std::size_t oldPart = header.earlier ? 0
                                               : static_cast<std::size_t>(OldPartLength(
                                                     header.adNumber, header.oldLength,
                                                     static_cast<std::int64_t>(header.recordLength)));
    entry.oldBytes.assign(bytes.substr(kHeader, oldPart));
    entry.record.assign(bytes.substr(kHeader + oldPart, header.recordLength));
    return entry;
}

// ---- What is wrong with a journal, in German (CP437): the start's notice and the tool's finding.

const char* const kForeign = "es enth\x84lt fremde Daten, keinen Eintrag von Sulvara";
const char* const kOtherLayout = "sein Eintrag ist f\x81r ein Formular mit anderen Feldern";
const char* const kDamaged = "sein Eintrag ist besch\x84" "digt";
const char* const kBeyondTheEnd = "sein Eintrag liegt mehr als einen Satz hinter dem Ende der Anzeigendatei";
// Only one byte past the longest entry is read: how many follow is not known.
const char* const kBytesAfterIt = "hinter seinem Eintrag stehen noch weitere Bytes";
const char* const kOtherContent = "die Anzeigendatei enth\x84lt an seiner Stelle andere Daten";

std::string OtherRecordLength(std::uint64_t theirs, int ours) {
    return "sein Eintrag ist f\x81r S\x84tze von " + std::to_string(theirs) + " statt " + std::to_string(ours) +
           " Bytes (ein anderes Formular)";
}


std::string OtherFileLength(std::int64_t length) {
    return "sein Eintrag passt nicht zur L\x84nge der Anzeigendatei (" + std::to_string(length) + " Bytes)";
}

// ---- What stands at the journal's name

// What is wrong with `st` as the journal of the Ad file `ad`, in German (CP437) after its name: empty for a
// regular file with one name, not the Ad file, owned by the Ad file's owner or the user the program runs
// as.
const char* const kSymbolicLink = "ist eine symbolische Verkn\x81pfung";

std::string Unfit(const struct stat& st, const struct stat& ad) {
    if (S_ISLNK(st.st_mode)) return kSymbolicLink;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "ist ein Ger\x84t";
    if (!S_ISREG(st.st_mode)) return "ist " + detail::NotAFile(st.st_mode);
    if (st.st_dev == ad.st_dev && st.st_ino == ad.st_ino) return "ist die Anzeigendatei selbst";
    if (st.st_nlink > 1) return "hat " + std::to_string(st.st_nlink) + " Namen (harte Verkn\x81pfung)";
    if (st.st_uid != ad.st_uid && st.st_uid != geteuid()) return "geh\x94rt einem anderen Benutzer";
    return "";
}

// Opens what stands at `path` as the journal (`access` O_RDWR or O_RDONLY), only after a look at it that
// follows no link: a device is never opened, since opening one can have effects. -1 with errno when it
// cannot be opened, or with `problem` (errno EEXIST) when what is there is no journal.
int OpenChecked(const std::string& path, int access, const struct stat& ad, std::string& problem) {
    problem.clear();
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0) return -1;
    problem = Unfit(named, ad);
    if (!problem.empty()) {
        errno = EEXIST;
        return -1;
    }
    const int fd = detail::Open(path, access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) {  // a link that took the name since the look
            problem = kSymbolicLink;
            errno = EEXIST;
        }
        return -1;
    }
    struct stat opened {};
    if (sys::Uninterrupted([&] { return fstat(fd, &opened); }) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    // Something else may have taken the name between the look and the open.
    problem = opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ? "wurde beim \x99" "ffnen ausgetauscht"
                                                                             : Unfit(opened, ad);
    if (!problem.empty()) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// Whether the name still belongs to the open journal.
bool StillNamed(const Journal& journal) {
    struct stat named {}, open {};
    return lstat(journal.path.c_str(), &named) == 0 && sys::Uninterrupted([&] { return fstat(journal.fd, &open); }) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// ---- Reading and deciding

// Reads the journal and the part of the Ad file that the decision needs, and decides: 0 or the errno.
int ReadAndDecide(int journalFd, int adFd, int recordLength, std::uint32_t layout, JournalVerdict& verdict) {
    std::string journal(detail::LongestJournal(recordLength) + 1, '\0');
    const std::int64_t got = sys::ReadAt(journalFd, journal.data(), journal.size(), 0);
    if (got < 0) return errno;
    journal.resize(static_cast<std::size_t>(got));
    const std::int64_t length = detail::FileLength(adFd);
    if (length < 0) return errno;
    const detail::FileSpan window = detail::JournalWindow(journal, recordLength, length);
    std::string bytes(static_cast<std::size_t>(window.length), '\0');
    if (!bytes.empty()) {
        const std::int64_t read = sys::ReadAt(adFd, bytes.data(), bytes.size(), window.start);
        if (read < 0) return errno;
        bytes.resize(static_cast<std::size_t>(read));
    }
    verdict = detail::DecideJournal(journal, {length, window.start, bytes}, recordLength, layout);
    return 0;
}

// Writes a change into the Ad file and syncs it: 0 or the errno.
int Apply(const AdFile& adFile, const Change& change) {
    const int err = sys::WriteAt(adFile.fd, change.bytes, change.start);
    return err != 0 ? err : detail::Sync(adFile.fd, false);
}

// ---- Setting a journal aside

// Renames `from` to `to` unless `to` exists: 0 or the errno (EEXIST when it does).
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    const int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    constexpr unsigned kNoReplace = 1;
    const int result = static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace));
#endif
    if (result == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot rename without replacing: a second name, which never replaces, then the
    // first removed.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    return sys::Uninterrupted([&] { return unlink(from.c_str()); }) == 0 ? 0 : errno;
}

// Renames the journal at `path` to "<name>.defekt-YYYYMMDD-HHMMSS-N", the local time and the first N
// from 1 that is free: 0 and the new path, or the errno.
int SetAside(const std::string& path, std::string& aside) {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    constexpr int kMostTries = 10000;
    for (int n = 1; n <= kMostTries; ++n) {
        aside = path + ".defekt-" + stamp + "-" + std::to_string(n);
        const int err = RenameNoReplace(path, aside);
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

std::string Capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// What the start says once the main screen is up, about a journal it set aside.
std::string SetAsideNotice(const std::string& path, const std::string& aside, const JournalVerdict& verdict) {
    const std::string forAd = verdict.adNumber > 0 ? "Es war f\x81r Anzeige Nr. " + std::to_string(verdict.adNumber) + "; d"
                                                   : "D";
    return "Das Journal " + DisplayPath(sys::SplitPath(path).name) + " hatte keinen brauchbaren Eintrag:\n" +
           Capitalised(verdict.why) + ".\n" + "Es liegt jetzt unter " + DisplayPath(sys::SplitPath(aside).name) +
           ".\n" + forAd + "ie Anzeigendatei blieb, wie sie war.";
}

// What a start that cannot go on past the journal says after why: nothing was touched.
const char* const kLeftAlone =
    "Sulvara startet so nicht und l\x84sst alles, wie es ist: bitte das Journal umbenennen oder entfernen.";

// A start that cannot go on past what stands at the journal's name.
Outcome Refusal(const std::string& path, const std::string& what) {
    return {"Das Journal " + DisplayPath(path) + " " + what + ". " + kLeftAlone};
}

bool HasUpperCase(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The entry and the decision

std::string detail::EncodeEntry(const JournalEntry& entry) {
    std::string bytes(kMagic, kMagicLength);
    sys::PutLittleEndian(bytes, entry.record.size(), 4);
    sys::PutLittleEndian(bytes, entry.layout, 4);
    sys::PutLittleEndian(bytes, static_cast<std::uint32_t>(entry.adNumber), 4);
    sys::PutLittleEndian(bytes, static_cast<std::uint64_t>(entry.oldLength), 8);
    bytes += entry.oldBytes;
    bytes += entry.record;
    sys::PutLittleEndian(bytes, Crc(bytes), 4);
    return bytes;
}

bool detail::DecodeEntry(std::string_view bytes, int recordLength, JournalEntry& entry) {
    Header header;
    if (!ReadHeader(bytes, header) || header.recordLength != static_cast<std::uint64_t>(recordLength)) return false;
    const std::uint64_t length = EntryLength(header);
    if (bytes.size() != length || !ChecksumHolds(bytes, header, length)) return false;
    entry = EntryOf(bytes, header);
    return true;
}

std::uint32_t detail::LayoutChecksum(const FormTemplate& form) {
    std::string layout;
    for (const Field& field : form.Fields) {
        sys::PutLittleEndian(layout, static_cast<std::uint64_t>(field.Row), 2);
        sys::PutLittleEndian(layout, static_cast<std::uint64_t>(field.Column), 2);
        sys::PutLittleEndian(layout, field.Mask.size(), 2);
        layout += field.Mask;
    }
    return Crc(layout);
}

Change detail::ChangeOf(std::int32_t adNumber, std::int64_t oldLength, const std::string& record) {
    const std::int64_t offset = OffsetOf(adNumber, static_cast<std::int64_t>(record.size()));
    if (oldLength > offset) return {offset, record};
    // Never a hole of NUL bytes: what lies between the old end and the record becomes blanks.
    Change change{oldLength, std::string(static_cast<std::size_t>(offset - oldLength), ' ')};
    change.bytes += record;
    return change;
}

std::size_t detail::OldPart(const Change& change, std::int64_t oldLength) {
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(oldLength - change.start, 0, static_cast<std::int64_t>(change.bytes.size())));
}

std::size_t detail::LongestJournal(int recordLength) {
    return kHeader + 2 * static_cast<std::size_t>(std::max(recordLength, 0)) + kChecksumLength;
}

detail::FileSpan detail::JournalWindow(std::string_view journal, int recordLength, std::int64_t length) {
    Header header;
    if (!ReadHeader(journal, header) || header.recordLength != static_cast<std::uint64_t>(recordLength) ||
        EntryLength(header) == 0) {
        return {};
    }
    const std::int64_t offset = OffsetOf(header.adNumber, recordLength);
    const std::int64_t start = std::min(offset, header.oldLength);
    const std::int64_t end = std::min(length, offset + recordLength);
    return {start, std::max<std::int64_t>(end - start, 0)};
}

JournalVerdict detail::DecideJournal(std::string_view journal, const AdFileBytes& ad, int recordLength,
                                     std::uint32_t layout) {
    JournalVerdict verdict;
    if (journal.empty()) return verdict;
    const auto unusable = [&](std::string why, std::int32_t adNumber) {
        verdict.kind = JournalVerdict::Kind::Unusable;
        verdict.why = std::move(why);
        verdict.adNumber = adNumber;
        return verdict;
    };
    const auto torn = [&] {
        verdict.kind = JournalVerdict::Kind::Torn;
        return verdict;
    };
    const std::size_t magic = std::min(journal.size(), kMagicLength);
    if (std::memcmp(journal.data(), kMagic, magic) != 0 && std::memcmp(journal.data(), kEarlierMagic, magic) != 0) {
        return unusable(kForeign, 0);
    }
    Header header;
    if (!ReadHeader(journal, header)) return torn();  // the header itself cut short

    // A whole entry names its ad, whatever else is wrong with the journal.
    const std::uint64_t length = EntryLength(header);
    const bool whole = ChecksumHolds(journal, header, length);
    const std::int32_t named = whole ? static_cast<std::int32_t>(header.adNumber) : 0;
    if (header.recordLength != static_cast<std::uint64_t>(recordLength)) {
        return unusable(OtherRecordLength(header.recordLength, recordLength), named);
    }
    if (!header.earlier && header.layout != layout) return unusable(kOtherLayout, named);
    if (length == 0) return unusable(kDamaged, 0);
    if (journal.size() < length) return torn();
    if (journal.size() > length) return unusable(kBytesAfterIt, named);
    if (!whole) return unusable(kDamaged, 0);

    // A complete entry: it fits the file, or the file is not the one it was written for.
    const JournalEntry entry = EntryOf(journal, header);
    const std::int64_t offset = OffsetOf(entry.adNumber, recordLength);
    if (offset - entry.oldLength >= recordLength) return unusable(kBeyondTheEnd, entry.adNumber);
    if (ad.length < entry.oldLength || ad.length > std::max(entry.oldLength, offset + recordLength)) {
        return unusable(OtherFileLength(ad.length), entry.adNumber);
    }
    // The byte of the file at `at`; -1 where the caller gave none.
    const auto byteAt = [&](std::int64_t at) {
        const std::int64_t i = at - ad.start;
        return i >= 0 && i < static_cast<std::int64_t>(ad.bytes.size()) ? static_cast<unsigned char>(ad.bytes[static_cast<std::size_t>(i)])
                                                                        : -1;
    };
    Change change = ChangeOf(entry.adNumber, entry.oldLength, entry.record);
    // Inside the old file, each byte its old one or its new one (the format before kept no old bytes).
    if (!entry.earlierFormat) {
        for (std::size_t i = 0; i < entry.oldBytes.size(); ++i) {
            const int byte = byteAt(change.start + static_cast<std::int64_t>(i));
            if (byte != static_cast<unsigned char>(entry.oldBytes[i]) && byte != static_cast<unsigned char>(change.bytes[i])) {
                return unusable(kOtherContent, entry.adNumber);
            }
        }
    }
    // The blanks that complete a damaged last record: blank, or NUL where a power loss left them unwritten.
    for (std::int64_t at = entry.oldLength; at < std::min(offset, ad.length); ++at) {
        const int byte = byteAt(at);
        if (byte != ' ' && byte != '\0') return unusable(kOtherContent, entry.adNumber);
    }
    verdict.kind = JournalVerdict::Kind::Replay;
    verdict.adNumber = entry.adNumber;
    verdict.change = std::move(change);
    return verdict;
}

// ---------------------------------------------------------------------------------------------------------
// The journal beside the program's Ad file

int detail::ClearJournal(Journal& journal, bool durable) {
    // Without a journal (none could be made) there is nothing on the disk to empty.
    int err = journal.fd < 0 ? 0 : Truncate(journal.fd, 0);
    if (err == 0 && durable && journal.fd >= 0) err = Sync(journal.fd, false);
    if (err == 0) {
        journal.pending = false;
        journal.entry.clear();
    }
    return err;
}

int detail::OpenJournal(AdFile& adFile, bool& created, std::string& problem) {
    created = false;
    problem.clear();
    Journal& journal = adFile.journal;
    if (journal.fd >= 0) return 0;
    struct stat ad {};
    if (sys::Uninterrupted([&] { return fstat(adFile.fd, &ad); }) != 0) return errno;
    int fd = Open(journal.path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        created = true;
        // The Ad file's permission bits, whatever the umask: a journal that others may write could plant
        // an entry that the next start writes into the file. Bits that the file system cannot hold are no
        // reason to refuse.
        if (fchmod(fd, ad.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0 && errno != EPERM && !NotSupported(errno)) {
            const int err = errno;
            close(fd);
            (void)sys::Uninterrupted([&] { return unlink(journal.path.c_str()); });
            return err;
        }
    } else if (errno == EEXIST) {
        fd = OpenChecked(journal.path, O_RDWR, ad, problem);
        // For F10's window, which has room for the name only: the journal is beside the Ad file.
        if (!problem.empty()) {
            problem = "Das Journal " + DisplayPath(sys::SplitPath(journal.path).name) + " " + problem +
                      ".\nBitte umbenennen oder entfernen und noch einmal sichern.";
        }
    }
    if (fd < 0) return errno;
    journal.fd = fd;
    return 0;
}

int detail::WriteJournal(AdFile& adFile, const std::string& entry, bool created) {
    Journal& journal = adFile.journal;
    // An entry left over from an F10 whose emptying failed goes first, so that the new one is never
    // written over part of an old one.
    const std::int64_t length = FileLength(journal.fd);
    int err = length < 0 ? errno : length > 0 ? Truncate(journal.fd, 0) : 0;
    if (err == 0) err = sys::WriteAt(journal.fd, entry, 0);
    if (err == 0) err = Sync(journal.fd, false);
    if (err == 0 && (created || adFile.directoryUnsynced)) {
        err = SyncDirectory(sys::SplitPath(journal.path).dir);
        adFile.directoryUnsynced = err != 0;
    }
    if (err != 0) (void)ClearJournal(journal, true);
    return err;
}

int detail::SettlePending(AdFile& adFile) {
    JournalEntry entry;
    if (!DecodeEntry(adFile.journal.entry, adFile.RecordLength, entry)) return EIO;
    const int err = Apply(adFile, ChangeOf(entry.adNumber, entry.oldLength, entry.record));
    if (err == 0) (void)ClearJournal(adFile.journal, false);
    return err;
}

void detail::CloseJournal(AdFile& adFile) {
    Journal& journal = adFile.journal;
    // An F10 whose record the disk did not confirm is written once more, as the next F10 would: the
    // journal is left only when that fails too.
    if (journal.pending && adFile.fd >= 0) (void)SettlePending(adFile);
    if (journal.fd >= 0) {
        // An empty journal is not needed until the next F10; a pending entry stays for the next start, and
        // so does one that could not be settled. Whatever took its name meanwhile is not the program's.
        if (!journal.pending && StillNamed(journal)) (void)sys::Uninterrupted([&] { return unlink(journal.path.c_str()); });
        close(journal.fd);
    }
    journal = Journal{};
}

Outcome detail::RecoverJournal(AdFile& adFile) {
    Journal& journal = adFile.journal;
    const sys::PathParts parts = sys::SplitPath(journal.path);
    const std::string found = sys::FindEntry(parts.dir, parts.name);
    if (found.empty()) return {};
    const auto failure = [&](int err, sys::Doing doing, const std::string& path = "", std::int32_t ad = 0) {
        journal.pending = true;  // kept for a start that can settle it
        return Outcome{.error = {err, doing, path.empty() ? found : path, ad}};
    };
    struct stat ad {};
    // The Ad file's identity is part of the look at the journal: a journal that is the Ad file is refused.
    if (sys::Uninterrupted([&] { return fstat(adFile.fd, &ad); }) != 0) return failure(errno, sys::Doing::ReadJournal);
    std::string problem;
    const int fd = OpenChecked(found, O_RDWR, ad, problem);
    if (!problem.empty()) return Refusal(found, problem);
    if (fd < 0) return failure(errno, sys::Doing::OpenJournal);
    journal.fd = fd;
    journal.path = found;
    JournalVerdict verdict;
    if (int err = ReadAndDecide(fd, adFile.fd, adFile.RecordLength, adFile.layout, verdict); err != 0) {
        return failure(err, sys::Doing::ReadJournal);
    }
    switch (verdict.kind) {
        case JournalVerdict::Kind::Empty:
            return {};
        case JournalVerdict::Kind::Torn:
            // Not emptied, a torn entry does no harm: the next F10 empties the journal before its own.
            (void)ClearJournal(journal, false);
            return {};
        case JournalVerdict::Kind::Replay: {
            // Its name on the disk before the Ad file is written from it: a crash in the middle of the
            // write must find the journal again.
            if (int err = SyncDirectory(parts.dir); err != 0) return failure(err, sys::Doing::SyncJournal);
            if (int err = Apply(adFile, verdict.change); err != 0) {
                return failure(err, sys::Doing::ReplayJournal, adFile.path, verdict.adNumber);
            }
            (void)ClearJournal(journal, false);
            return {};
        }
        case JournalVerdict::Kind::Unusable:
            break;
    }
    close(journal.fd);
    journal.fd = -1;
    journal.path = JournalPath(adFile.path);
    std::string aside;
    if (int err = SetAside(found, aside); err != 0) {
        // Said after the failed rename.
        return {"Es hat keinen brauchbaren Eintrag (" + verdict.why + "). " + kLeftAlone,
                {err, sys::Doing::SetJournalAside, found}};
    }
    // Not synced, the new name may be lost in a crash: the next start then finds the journal again and sets
    // it aside again.
    (void)SyncDirectory(parts.dir);
    Outcome outcome;
    outcome.notice = SetAsideNotice(found, aside, verdict);
    return outcome;
}

// ---------------------------------------------------------------------------------------------------------
// Its name, and a reader's look

std::string JournalPath(const std::string& adFilePath) {
    const sys::PathParts parts = sys::SplitPath(adFilePath);
    const std::size_t dot = parts.name.rfind('.');
    const std::string stem = dot == std::string::npos ? parts.name : parts.name.substr(0, dot);
    const std::string_view extension =
        dot == std::string::npos ? std::string_view(parts.name) : std::string_view(parts.name).substr(dot + 1);
    const std::string suffix = HasUpperCase(extension) || extension.empty() ? ".JNL" : ".jnl";
    std::string name = stem + suffix;
    // An Ad file that is itself called *.JNL keeps its journal under another name.
    if (name.size() == parts.name.size() &&
        std::equal(name.begin(), name.end(), parts.name.begin(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                               std::toupper(static_cast<unsigned char>(b)); })) {
        name = parts.name + suffix;
    }
    return parts.dir + name;
}

JournalState InspectJournal(const AdFile& adFile, const FormTemplate& form) {
    JournalState state;
    // The program settles a journal only beside a regular file.
    struct stat ad {};
    if (adFile.fd < 0 || sys::Uninterrupted([&] { return fstat(adFile.fd, &ad); }) != 0 || !S_ISREG(ad.st_mode)) return state;
    const sys::PathParts parts = sys::SplitPath(JournalPath(adFile.path));
    state.path = sys::FindEntry(parts.dir, parts.name);
    if (state.path.empty()) return state;
    const int fd = OpenChecked(state.path, O_RDONLY, ad, state.reason);
    if (!state.reason.empty()) {
        state.kind = JournalState::Kind::Refused;
        return state;
    }
    if (fd < 0) {
        state.error = {errno, sys::Doing::InspectJournal, state.path};
        return state;
    }
    JournalVerdict verdict;
    const int err = ReadAndDecide(fd, adFile.fd, form.RecordLength(), detail::LayoutChecksum(form), verdict);
    close(fd);
    if (err != 0) {
        state.error = {err, sys::Doing::InspectJournal, state.path};
        return state;
    }
    state.adNumber = verdict.adNumber;
    switch (verdict.kind) {
        case JournalVerdict::Kind::Empty: break;
        case JournalVerdict::Kind::Torn: state.kind = JournalState::Kind::Torn; break;
        case JournalVerdict::Kind::Replay:
            state.kind = JournalState::Kind::Pending;
            state.changeStart = verdict.change.start;
            state.changeBytes = std::move(verdict.change.bytes);
            break;
        case JournalVerdict::Kind::Unusable:
            state.kind = JournalState::Kind::Unusable;
            state.reason = std::move(verdict.why);
            break;
    }
    return state;
}

}  // namespace store
