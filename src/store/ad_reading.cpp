// Reading the Ad file: counting its ads, loading one, and going through all of them in order; and opening
// a reader's copy without touching it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/internal.h"
#include "store/store.h"
#include "sys/sys.h"

namespace store {

using detail::AdFileName;
using detail::kMaxAdCount;

namespace {

// What a sequential reader asks of the disk at a time: big enough that the system calls cost nothing
// beside the work on the bytes, small enough that a tool's memory stays a few MiB.
constexpr std::size_t kReadAheadBytes = std::size_t{1} << 20;

sys::Error LengthFailure(int err, const std::string& path) { return {err, sys::Doing::ReadAdFileLength, path}; }
sys::Error RecordFailure(int err, const std::string& path, std::int32_t n) { return {err, sys::Doing::ReadAd, path, n}; }
// The copy did not take the bytes; its name is the caller's.
sys::Error WriteFailure(int err) { return {err, sys::Doing::WriteCopy}; }

}  // namespace

void detail::FillBlank(const FormTemplate& form, FieldValues& values) {
    values.resize(form.Fields.size());
    for (std::size_t i = 0; i < form.Fields.size(); ++i) values[i].assign(form.Fields[i].Mask.size(), ' ');
}

Outcome OpenAdFileForReading(const std::string& path, int recordLength, AdFile& adFile) {
    CloseAdFile(adFile);
    if (std::string bad = detail::BadRecordLength(path, recordLength); !bad.empty()) return {bad};
    const sys::PathParts parts = sys::SplitPath(path);
    std::string target = sys::FindFile(parts.dir, parts.name);
    struct stat st {};
    if (target.empty()) {
        // No regular file under any case: say what is there, under the name or under its DOS form.
        std::string dosName = parts.name;
        for (char& c : dosName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        target = stat(path.c_str(), &st) != 0 && stat((parts.dir + dosName).c_str(), &st) == 0 ? parts.dir + dosName : path;
    }
    if (stat(target.c_str(), &st) != 0) return {.error = {errno, sys::Doing::OpenAdFileForReading, target}};
    if (std::string what = detail::NotAFile(st.st_mode); !what.empty()) {
        return {AdFileName(target) + " ist " + what + ", keine Datei."};
    }
    // Without blocking: should a FIFO have taken the file's place since the look, the open does not hang.
    const int fd = sys::Uninterrupted([&] { return open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return {.error = {errno, sys::Doing::OpenAdFileForReading, target}};
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !detail::NotAFile(opened.st_mode).empty()) {
        close(fd);
        return {AdFileName(target) + " ist keine Datei."};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    adFile.fd = fd;
    adFile.readOnlyError = EBADF;  // opened for reading only: StoreAd refuses
    adFile.directoryUnsynced = false;
    adFile.journaled = false;
    adFile.path = target;
    adFile.RecordLength = recordLength;
    adFile.RecordBuffer.assign(static_cast<std::size_t>(recordLength), ' ');
    return {};
}

// Why: docs/behaviour.md#a-damaged-last-record
std::int32_t AdCountForLength(std::int64_t length, int recordLength) {
    if (length <= 0 || recordLength < 1) return 0;
    std::int64_t count = length / recordLength;
    const std::int64_t twiceRest = 2 * (length % recordLength);
    if (twiceRest > recordLength || (twiceRest == recordLength && count % 2 == 1)) ++count;
    return static_cast<std::int32_t>(std::min(count, kMaxAdCount));
}

sys::Error ReadAdFileLength(const AdFile& adFile, std::int64_t& length) {
    const std::int64_t got = detail::FileLength(adFile.fd);
    if (got < 0) return LengthFailure(errno, adFile.path);
    length = got;
    return {};
}

sys::Error ReadAdCount(const AdFile& adFile, std::int32_t& count) {
    std::int64_t length = 0;
    sys::Error error = ReadAdFileLength(adFile, length);
    if (!error.failed()) count = AdCountForLength(length, adFile.RecordLength);
    return error;
}

void CutRecord(const FormTemplate& form, std::string_view record, std::vector<std::string_view>& fields) {
    fields.resize(form.Fields.size());
    std::size_t position = 0;
    for (std::size_t i = 0; i < form.Fields.size(); ++i) {
        const std::size_t width = form.Fields[i].Mask.size();
        fields[i] = record.substr(std::min(position, record.size()), width);
        position += width;
    }
}

sys::Error ReadAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, FieldValues& values) {
    std::int64_t length = 0;
    if (sys::Error error = ReadAdFileLength(adFile, length); error.failed()) return error;
    const std::int64_t recordLength = adFile.RecordLength;
    // Only a complete record n counts: length / RecordLength < n, exactly, in integers.
    if (n < 1 || length < static_cast<std::int64_t>(n) * recordLength) {
        detail::FillBlank(form, values);
        return {};
    }
    std::string record(static_cast<std::size_t>(recordLength), ' ');
    const std::int64_t got = sys::ReadAt(adFile.fd, record.data(), record.size(), (n - std::int64_t{1}) * recordLength);
    if (got < 0) return RecordFailure(errno, adFile.path, n);
    if (got < recordLength) {  // the file was cut short meanwhile: no complete record after all
        detail::FillBlank(form, values);
        return {};
    }
    adFile.RecordBuffer = std::move(record);
    std::vector<std::string_view> fields;
    CutRecord(form, adFile.RecordBuffer, fields);
    values.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        values[i].assign(fields[i]);
        values[i].resize(form.Fields[i].Mask.size(), ' ');
    }
    return {};
}

sys::Error StartReading(RecordReader& reader, const AdFile& adFile, std::int32_t first, std::int32_t last) {
    reader.fd = adFile.fd;
    reader.path = adFile.path;
    reader.recordLength = static_cast<std::size_t>(std::max(adFile.RecordLength, 1));
    reader.next = std::max(first, 1);
    reader.last = last;
    reader.pos = reader.filled = 0;
    reader.blank.assign(reader.recordLength, ' ');
    reader.recordLocks = true;
    std::int64_t length = 0;
    reader.error = ReadAdFileLength(adFile, length);
    if (reader.error.failed()) {
        reader.last = 0;
        return reader.error;
    }
    reader.lastComplete =
        static_cast<std::int32_t>(std::min<std::int64_t>(length / static_cast<std::int64_t>(reader.recordLength), kMaxAdCount));
    // No more than the complete records to be read: a small file or range needs no big buffer.
    const std::int64_t toRead = std::min(reader.last, reader.lastComplete) - std::int64_t{reader.next} + 1;
    const std::int64_t most = std::max<std::int64_t>(1, kReadAheadBytes / reader.recordLength);
    reader.buffer.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(toRead, 1, most)) * reader.recordLength);
    if (reader.next <= reader.last) {
        const std::int64_t from = (reader.next - std::int64_t{1}) * static_cast<std::int64_t>(reader.recordLength);
        posix_fadvise(reader.fd, static_cast<off_t>(from), 0, POSIX_FADV_SEQUENTIAL);
    }
    return reader.error;
}

bool ReadNextRecord(RecordReader& reader, std::string_view& record, std::int32_t& adNumber) {
    if (reader.error.failed() || reader.next > reader.last || reader.next < 1) return false;
    if (reader.pos == reader.filled && reader.next <= reader.lastComplete) {
        const std::int64_t wanted = std::min<std::int64_t>(std::min(reader.last, reader.lastComplete) - std::int64_t{reader.next} + 1,
                                                           static_cast<std::int64_t>(reader.buffer.size() / reader.recordLength));
        const std::int64_t offset = (reader.next - std::int64_t{1}) * static_cast<std::int64_t>(reader.recordLength);
        const std::int64_t got = detail::ReadLocked(reader.fd, reader.buffer.data(),
                                                    static_cast<std::size_t>(wanted) * reader.recordLength, offset,
                                                    reader.recordLocks);
        if (got < 0) {
            reader.error = RecordFailure(errno, reader.path, reader.next);
            return false;
        }
        reader.pos = 0;
        reader.filled = static_cast<std::size_t>(got) / reader.recordLength * reader.recordLength;
        // The file was cut short meanwhile: the ads after what is left have no complete record now.
        if (got < wanted * static_cast<std::int64_t>(reader.recordLength)) {
            reader.lastComplete = reader.next - 1 + static_cast<std::int32_t>(reader.filled / reader.recordLength);
        }
    }
    adNumber = reader.next++;
    if (reader.pos < reader.filled) {
        record = std::string_view(reader.buffer).substr(reader.pos, reader.recordLength);
        reader.pos += reader.recordLength;
    } else {
        record = reader.blank;
    }
    return true;
}

CopyResult CopyAdFile(const AdFile& adFile, const FormTemplate& form, int out) {
    CopyResult result;
    bool recordLocks = true;
    // The journal is looked at while the whole file is read-locked, so while no F10 is under way: an entry
    // found then was left by an F10 that was cut short, and the next start writes it into the Ad file.
    {
        detail::RecordLock noF10;
        if (const int err = noF10.ForReading(adFile.fd, 0, recordLocks); err != 0) {
            result.error = RecordFailure(err, adFile.path, 1);
            return result;
        }
        result.journal = InspectJournal(adFile, form);
    }
    if (result.journal.error.failed()) {
        result.error = result.journal.error;
        return result;
    }

    // Pieces of whole records, so that no record is split between two reads with an F10 between them.
    const std::size_t recordLength = static_cast<std::size_t>(std::max(adFile.RecordLength, 1));
    const std::size_t piece = std::max<std::size_t>(1, kReadAheadBytes / recordLength) * recordLength;
    std::string buffer(piece, '\0');
    for (;;) {
        const std::int64_t got = detail::ReadLocked(adFile.fd, buffer.data(), piece, result.length, recordLocks);
        if (got < 0) {
            const std::int64_t ad = result.length / static_cast<std::int64_t>(recordLength) + 1;
            result.error = RecordFailure(errno, adFile.path, static_cast<std::int32_t>(std::min(ad, kMaxAdCount)));
            return result;
        }
        if (const int err = sys::WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(got))); err != 0) {
            result.error = WriteFailure(err);
            return result;
        }
        result.length += got;
        if (got < static_cast<std::int64_t>(piece)) break;
    }
    // The file never shrinks below what it held when the journal was looked at, so the entry's change
    // begins inside the copy; should it not, the entry no longer fits, and the next start would drop it.
    const JournalState& journal = result.journal;
    if (journal.kind == JournalState::Kind::Pending && journal.changeStart <= result.length) {
        if (lseek(out, static_cast<off_t>(journal.changeStart), SEEK_SET) < 0) {
            result.error = WriteFailure(errno);
            return result;
        }
        if (const int err = sys::WriteAll(out, journal.changeBytes); err != 0) result.error = WriteFailure(err);
        result.length = std::max(result.length, journal.changeStart + static_cast<std::int64_t>(journal.changeBytes.size()));
    }
    return result;
}

}  // namespace store
