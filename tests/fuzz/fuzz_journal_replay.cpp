// Fuzz target for the journal found at the start: an Ad file of a few records and a journal beside it,
// both from the fuzzer's bytes; the journal either raw bytes, or an entry built from fuzzed fields with a
// correct checksum (of either format, for this record length or another, this layout or another, its
// old bytes those of the file or not), perhaps cut short or followed by more bytes; and the Ad file as an
// F10 may have left it: the old bytes, the change written whole, in part or byte by byte mixed, or other
// bytes. Whatever they are: what a reader sees (InspectJournal) is what the start does; a journal that
// is not replayed changes no byte of the Ad file; a replay changes only the bytes of the entry's change,
// and only where the file still holds the bytes the entry was written for; afterwards the journal is
// emptied, removed or set aside whole; and a second start changes nothing.
//
// Layout: a choice byte (which form, raw or built), the Ad file (its length, then its bytes), then the
// journal: the rest of the bytes, or the fields of the entry and what became of it and of the file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "store/internal.h"
#include "store/store.h"
#include "ui/ui.h"

namespace {

// Two forms, of records of 24 bytes and of 3.
constexpr const char* kForms[] = {"Rubrik: <LLLLLLLLLL> <####>\r\n<xxxxxxxxxx>\r\n", "Satz <xxx>\r\n"};
constexpr int kMostAds = 6;

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An entry as the version before wrote it: "SULVJRNL", record length, ad number, old length, the CRC of
// those and the record, the record.
std::string EarlierEntry(std::uint32_t n, std::uint64_t oldLength, const std::string& record) {
    std::string bytes = "SULVJRNL";
    PutLittleEndian(bytes, record.size(), 4);
    PutLittleEndian(bytes, n, 4);
    PutLittleEndian(bytes, oldLength, 8);
    PutLittleEndian(bytes, sys::Crc32c(sys::Crc32c(0, bytes.data(), bytes.size()), record.data(), record.size()), 4);
    return bytes + record;
}

std::string Bytes(fuzz::ByteReader& in, std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(in.Byte());
    return bytes;
}

// The change ad n's record makes to a file of `oldLength` bytes, as F10 writes it: the record at its
// place, and blanks from the old end up to it.
struct Expected {
    std::int64_t start;
    std::string bytes;
};
Expected ChangeFor(std::int64_t n, std::int64_t oldLength, const std::string& record) {
    const std::int64_t offset = (n - 1) * static_cast<std::int64_t>(record.size());
    if (oldLength > offset) return {offset, record};
    return {oldLength, std::string(static_cast<std::size_t>(offset - oldLength), ' ') + record};
}

// What the fuzzer's fields make of a journal and of the file that an F10 over `old` may have left.
struct Built {
    std::string journal;
    std::string file;
    bool known = false;  // the entry below is what the journal holds, if anything is replayed
    std::int64_t n = 0, oldLength = 0;
    std::string oldBytes, record;
    bool earlier = false;
};

Built BuildEntry(fuzz::ByteReader& in, const std::string& old, int recordLength, std::uint32_t layout) {
    Built built;
    const std::uint8_t fields = in.Byte();
    const auto count = static_cast<std::int64_t>(old.size()) / recordLength;
    built.n = 1 + in.Byte() % (count + 3);
    built.oldLength = static_cast<std::int64_t>(old.size());
    if (fields & 1) built.oldLength = std::max<std::int64_t>(0, built.oldLength + static_cast<std::int8_t>(in.Byte()));
    built.earlier = (fields & 2) != 0;
    const int length = (fields & 4) ? 1 + in.Byte() % 30 : recordLength;
    built.record = Bytes(in, static_cast<std::size_t>(length));
    const Expected change = ChangeFor(built.n, built.oldLength, built.record);
    const std::int64_t inside = std::clamp<std::int64_t>(built.oldLength - change.start, 0, static_cast<std::int64_t>(change.bytes.size()));
    std::string padded = old;
    padded.resize(std::max<std::size_t>(padded.size(), static_cast<std::size_t>(change.start + inside)), '\0');
    built.oldBytes = padded.substr(static_cast<std::size_t>(change.start), static_cast<std::size_t>(inside));
    if ((fields & 8) && !built.oldBytes.empty()) built.oldBytes[in.Byte() % built.oldBytes.size()] ^= static_cast<char>(1 + in.Byte() % 255);
    const std::uint32_t entryLayout = (fields & 16) ? layout ^ (1u + in.Byte()) : layout;
    built.journal = built.earlier ? EarlierEntry(static_cast<std::uint32_t>(built.n), static_cast<std::uint64_t>(built.oldLength), built.record)
                                  : store::detail::EncodeEntry({static_cast<std::int32_t>(built.n), built.oldLength, entryLayout,
                                                                built.oldBytes, built.record});
    built.known = true;
    // What became of the journal: whole, cut short, or more bytes after it.
    const std::uint8_t journalFate = in.Byte();
    if (journalFate % 4 == 1) built.journal.resize(in.Byte() % (built.journal.size() + 1));
    if (journalFate % 4 == 2) built.journal += Bytes(in, 1 + in.Byte() % 8);
    // And of the file: the old bytes, the change written whole, a part of it, each byte old or new, and
    // perhaps a byte changed since.
    built.file = old;
    const std::uint8_t fileFate = in.Byte();
    if (fileFate % 4 != 0 && change.start <= static_cast<std::int64_t>(built.file.size())) {
        std::size_t written = change.bytes.size();
        if (fileFate % 4 == 2) written = in.Byte() % (written + 1);
        built.file.resize(std::max(built.file.size(), static_cast<std::size_t>(change.start) + written), '\0');
        for (std::size_t i = 0; i < written; ++i) {
            if (fileFate % 4 == 3 && in.Byte() % 2 == 0) continue;
            built.file[static_cast<std::size_t>(change.start) + i] = change.bytes[i];
        }
    }
    if ((fileFate & 4) && !built.file.empty()) built.file[in.Byte() % built.file.size()] ^= static_cast<char>(1 + in.Byte() % 255);
    if (fileFate & 8) built.file.resize(built.file.size() - std::min<std::size_t>(built.file.size(), in.Byte() % 4));
    return built;
}

// The journals set aside in the scratch directory.
std::vector<std::string> SetAside(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    fuzz::Check(stream != nullptr, "the scratch directory can be read");
    while (const dirent* entry = readdir(stream)) {
        if (std::string_view(entry->d_name).starts_with("ANZEIGEN.JNL.defekt-")) names.push_back(dir + entry->d_name);
    }
    closedir(stream);
    return names;
}

// A form of the scratch directory, written and read once for the whole run.
struct KnownForm {
    std::string path;
    store::FormTemplate form;
    std::uint32_t layout = 0;
};

const KnownForm& FormFor(int index) {
    static const std::vector<KnownForm> forms = [] {
        std::vector<KnownForm> known;
        for (std::size_t i = 0; i < std::size(kForms); ++i) {
            KnownForm& form = known.emplace_back();
            form.path = fuzz::ScratchDirectory() + "form" + std::to_string(i) + ".use";
            fuzz::WriteFile(form.path, kForms[i]);
            fuzz::Check(store::ReadFormTemplate(form.path, form.form).ok(), "the form loads");
            form.layout = store::detail::LayoutChecksum(form.form);
        }
        return known;
    }();
    return forms[static_cast<std::size_t>(index)];
}

// Whether a replay of ad n's entry may have been made into `file`: an independent statement of the rule.
bool MayReplay(const Built& built, const std::string& file, int recordLength) {
    if (static_cast<int>(built.record.size()) != recordLength) return false;
    const std::int64_t offset = (built.n - 1) * recordLength;
    const auto length = static_cast<std::int64_t>(file.size());
    if (offset - built.oldLength >= recordLength) return false;
    if (length < built.oldLength || length > std::max(built.oldLength, offset + recordLength)) return false;
    const Expected change = ChangeFor(built.n, built.oldLength, built.record);
    for (std::size_t i = 0; !built.earlier && i < built.oldBytes.size(); ++i) {
        const char byte = file[static_cast<std::size_t>(change.start) + i];
        if (byte != built.oldBytes[i] && byte != change.bytes[i]) return false;
    }
    for (std::int64_t at = built.oldLength; at < std::min(offset, length); ++at) {
        if (file[static_cast<std::size_t>(at)] != ' ' && file[static_cast<std::size_t>(at)] != '\0') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in{{data, size}};
    const std::string dir = fuzz::ScratchDirectory();
    const std::string adPath = dir + "ANZEIGEN.DAT", journalPath = dir + "ANZEIGEN.JNL";
    const std::uint8_t choice = in.Byte();
    const KnownForm& known = FormFor(choice % 2);
    const std::string& formPath = known.path;
    const store::FormTemplate& form = known.form;
    const int recordLength = form.RecordLength();
    const std::uint32_t layout = known.layout;

    const std::string old = Bytes(in, in.Byte() % (kMostAds * recordLength + recordLength));
    Built built;
    if (choice & 2) {
        built = BuildEntry(in, old, recordLength, layout);
    } else {
        built.file = old;
        built.journal.assign(reinterpret_cast<const char*>(data) + in.next, size - std::min(size, in.next));
    }
    for (const std::string& name : SetAside(dir)) unlink(name.c_str());
    fuzz::WriteFile(adPath, built.file);
    fuzz::WriteFile(journalPath, built.journal);

    // What a reader sees beforehand.
    store::AdFile reader;
    fuzz::Check(store::OpenAdFileForReading(adPath, recordLength, reader).ok(), "a reader opens the Ad file");
    const store::JournalState state = store::InspectJournal(reader, form);
    store::CloseAdFile(reader);
    fuzz::Check(!state.error.failed() && state.kind != store::JournalState::Kind::Refused, "the journal is read");
    fuzz::Check(fuzz::ReadFile(journalPath) == built.journal, "a reader only looks");
    fuzz::Check((state.kind == store::JournalState::Kind::None) == built.journal.empty(), "only an empty journal is nothing");
    // The reader read only the window of the file that the decision needs: the whole file decides the same.
    const store::detail::JournalVerdict whole = store::detail::DecideJournal(
        built.journal.substr(0, store::detail::LongestJournal(recordLength) + 1),
        {static_cast<std::int64_t>(built.file.size()), 0, built.file}, recordLength, layout);
    constexpr store::JournalState::Kind kKindOf[] = {store::JournalState::Kind::None, store::JournalState::Kind::Torn,
                                                     store::JournalState::Kind::Pending, store::JournalState::Kind::Unusable};
    fuzz::Check(kKindOf[static_cast<int>(whole.kind)] == state.kind && whole.adNumber == state.adNumber,
                "the decision on the whole file is the reader's");

    // The start.
    store::AdFile adFile;
    store::FieldValues values;
    store::FormTemplate loaded;
    const store::Outcome started = store::LoadFormTemplate(formPath, adPath, loaded, adFile, values);
    fuzz::Check(started.ok(), "the start goes on");
    const std::string after = fuzz::ReadFile(adPath);
    const std::vector<std::string> aside = SetAside(dir);
    if (state.kind == store::JournalState::Kind::Pending) {
        std::string expected = built.file;
        const auto start = static_cast<std::size_t>(state.changeStart);
        fuzz::Check(start <= expected.size(), "a change starts inside the file or at its end");
        expected.resize(std::max(expected.size(), start + state.changeBytes.size()));
        expected.replace(start, state.changeBytes.size(), state.changeBytes);
        fuzz::Check(after == expected, "the start writes the change the reader saw, and nothing else");
        fuzz::Check(fuzz::ReadFile(journalPath).empty() && aside.empty(), "a replayed journal is emptied");
        if (built.known) {
            const Expected change = ChangeFor(built.n, built.oldLength, built.record);
            fuzz::Check(state.changeStart == change.start && state.changeBytes == change.bytes,
                        "the change is the entry's record at its place, after blanks up to it");
            fuzz::Check(state.adNumber == built.n, "the reader names the entry's ad");
            fuzz::Check(MayReplay(built, built.file, recordLength), "an entry is replayed only into the bytes it was written for");
        }
    } else {
        fuzz::Check(after == built.file, "a journal that is not replayed changes no byte of the Ad file");
    }
    if (state.kind == store::JournalState::Kind::Unusable) {
        fuzz::Check(aside.size() == 1 && fuzz::ReadFile(aside[0]) == built.journal, "an unusable journal is set aside whole");
        fuzz::Check(!fuzz::Exists(journalPath), "and its name is free");
        fuzz::Check(started.notice.find(std::filesystem::path(aside[0]).filename().string()) != std::string::npos,
                    "the start says where it went");
        fuzz::Check((state.adNumber > 0) == (started.notice.find("Anzeige Nr. " + std::to_string(state.adNumber)) != std::string::npos),
                    "and for which ad, when its entry names one");
    } else {
        fuzz::Check(aside.empty() && started.notice.empty(), "only an unusable journal is set aside");
    }
    if (state.kind == store::JournalState::Kind::Torn || state.kind == store::JournalState::Kind::None) {
        fuzz::Check(fuzz::ReadFile(journalPath).empty(), "a torn entry is dropped");
    }
    store::CloseAdFile(adFile);
    fuzz::Check(!fuzz::Exists(journalPath), "the end removes the journal");

    // A second start changes nothing.
    const store::Outcome again = store::LoadFormTemplate(formPath, adPath, loaded, adFile, values);
    fuzz::Check(again.ok() && again.notice.empty(), "a second start goes on without a word");
    store::CloseAdFile(adFile);
    fuzz::Check(fuzz::ReadFile(adPath) == after, "a second start changes nothing");
    return 0;
}
