// The ad store: the Form template file, which fixes the fields of an ad, and the Ad file of fixed-length
// records, one per ad, numbered from 1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sys.h"

namespace store {

// ---------------------------------------------------------------------------------------------------------
// Field masks (mask.cpp): the rules of a field's positions, for the Form template reader and the field
// editor.
//
// A mask's placeholders are its input positions: # @ x X l L r R c C $ ?; every other character is a
// literal. A segment is a maximal run of placeholders; its type is its first placeholder.

constexpr int kMaxMaskLength = 255;  // positions the field editor holds
constexpr int kMaxSegments = 15;

struct Segment {
    int Start = 0;   // 0-based mask position of the first placeholder
    int Length = 0;  // number of placeholders in the run
    char Type = 0;   // the run's first placeholder
};

bool IsPlaceholder(std::uint8_t maskChar);
// The number of segments, beyond 15 too.
int CountSegments(std::string_view mask);
// The field editor's view of a mask, its first 255 positions: the literals are written into `buffer` at
// their positions, and the first 15 segments go into `segments`; returns their number. Placeholders of a
// 16th or later segment open nothing: they keep the buffer's text and take no input.
int ParseMask(std::string_view mask, std::span<Segment, kMaxSegments> segments, std::span<char> buffer);

// What a segment of `type` makes of a typed character: false when it refuses it, else the character it
// stores. # and @ take digits and the minus sign; ? takes j, n and y in either case, in upper case;
// X L R C store every character in upper case; the other types every character as typed.
bool AcceptChar(char type, std::uint8_t ch, std::uint8_t& stored);
// Upper case of a CP437 character: a-z and the accented letters that have an upper-case form in CP437.
std::uint8_t UpcaseChar(std::uint8_t ch);
// Segments of numbers (# @), in which the separators , . / ( ) move between segments.
bool IsNumeric(char type);
bool IsSeparator(std::uint8_t ch);
// On entering a segment: x X l L c C $ ? lose their leading spaces, the text moving to the start.
void TrimOnEntry(char type, std::span<char> text);
// On leaving it: l L left-justified, # r R right-justified, c C centred, @ every space a 0; the other
// types as they are. An all-space text stays all spaces.
void FinishText(char type, std::span<char> text);

// ---------------------------------------------------------------------------------------------------------
// The Form template and the Ad file

constexpr int kMaxLines = 50;
constexpr int kMaxFields = 50;
// The area of the main screen the form is drawn in: every field must lie inside it, and form lines are
// clipped at its edges.
constexpr int kFormAreaLines = 19;
constexpr int kFormAreaColumns = 78;

// One input field of a form: where it stands and its mask, which is as wide as the field.
struct Field {
    int Row = 0;       // form line (1-based)
    int Column = 0;    // column (1-based) of the first mask character
    std::string Mask;  // the characters between "<" and ">"
    int Width() const { return static_cast<int>(Mask.size()); }
    friend bool operator==(const Field&, const Field&) = default;
};

// The form as read from the Form template file. Lists are 0-based: entry i - 1 belongs to field (or line)
// i. The counts and the record length are worked out from the lists, so that they can never disagree.
struct FormTemplate {
    std::vector<std::string> FormLines;  // markers and masks blanked, trailing spaces removed (CP437)
    std::vector<Field> Fields;           // line by line from the top, within a line from left to right
    int LineCount() const { return static_cast<int>(FormLines.size()); }
    int FieldCount() const { return static_cast<int>(Fields.size()); }
    int RecordLength() const;  // the sum of the mask lengths
};

// The current ad: one string per field, each exactly as long as its mask.
using FieldValues = std::vector<std::string>;

// The journal beside the program's Ad file (ANZEIGEN.JNL beside ANZEIGEN.DAT). F10 writes an entry there
// (the new record, its place, the bytes it overwrites and the form's layout, with a checksum) and syncs
// it before the record goes into the Ad file; then it empties the journal. So a crash, a kill or a failing
// write can never leave a record half old and half new: at the next start (under the lock), a complete
// entry that fits the file is written into it again and a torn one is dropped. The journal is made by the
// first F10 and removed when the program ends. Whatever stands at its name is looked at, never followed:
// a link, a folder or a file of another user stops the start, and a journal without a usable entry is
// set aside under a new name. In a folder where the user may write the Ad file but make no new file, and
// over a stored ad where the disk has no room for the journal, F10 writes the record straight into the Ad
// file.
struct Journal {
    int fd = -1;
    std::string path;
    // The entry of an F10 whose record may not be on the disk in the Ad file: the next F10 writes it
    // again first (as the next start would), so that its sync never depends on a disk that failed once.
    bool pending = false;
    std::string entry;
};

// The open Ad file: the program's, held under an exclusive lock for the whole run, or a reader's, opened
// for reading only and never given that lock.
struct AdFile {
    int fd = -1;
    int readOnlyError = 0;  // the errno why the file could only be opened for reading; F10 then fails
    // The names of a new Ad file or journal may not be on the disk yet: F10 syncs the folder again.
    bool directoryUnsynced = false;
    bool journaled = false;  // a regular file open for writing: F10 goes through the journal
    Journal journal;
    std::string path;
    int RecordLength = 0;
    std::uint32_t layout = 0;  // the form's field layout (a checksum), which journal entries carry
    std::string RecordBuffer;  // the record last read or written
};

// Result of the start-up operations. All went well when both `message` and `error` are empty.
struct Outcome {
    // A refusal: a German text (CP437) that names the file (and the line) and says what is wrong. With an
    // `error` too, that failure is what made the start give up (a journal that could not be set aside).
    std::string message = {};
    // A system call that failed: the program ends with the error report, which puts it into words.
    sys::Error error = {};
    // All went well, but there is something the user must hear of once the main screen is up: a German
    // text (CP437, lines separated by '\n'). Empty when there is nothing.
    std::string notice = {};
    bool ok() const { return message.empty() && !error.failed(); }
};

// Reads the Form template file alone: nothing else is opened or created. The name is matched without regard
// to case in its directory. A missing, empty or unusable form (no field, all fields 0 wide, more than 50
// lines or fields, a ">" before its "<", a mask over 255 characters or with more than 15 segments, a field
// outside the form area) gives a message naming the file and the line (and, for a line with LF bytes in
// it, that the file needs DOS line ends); `form` is filled only with a usable form.
Outcome ReadFormTemplate(const std::string& templatePath, FormTemplate& form);
// The program's start: reads the form as ReadFormTemplate does, sizes `values` to the fields (all blank)
// and opens the Ad file for the program (OpenAdFile). A form that does not load creates and opens nothing.
Outcome LoadFormTemplate(const std::string& templatePath, const std::string& adFilePath, FormTemplate& form,
                         AdFile& adFile, FieldValues& values);
// Opens the Ad file of `form`'s records for reading and writing and locks it. The name is matched without
// regard to case in its directory; when nothing matches, ANZEIGEN.DAT is created there (and its directory
// synced). A file that cannot be opened for writing, something in its place that is neither a regular
// file nor a device (a directory, a FIFO), or a file that another copy of the program holds, gives a
// message and is left untouched. A journal left by an F10 that was cut short is settled, under the lock:
// a complete entry that fits is written into the Ad file again, a torn one dropped, and one without a
// usable entry set aside (the outcome's notice says where); something at the journal's name that is not
// a journal (a link, a folder, a file of another user, the Ad file itself) gives a message and nothing is
// touched. A write-protected file is opened for reading only, and its journal is left for a start that
// may write.
Outcome OpenAdFile(const std::string& path, const FormTemplate& form, AdFile& adFile);
// Opens an existing Ad file for reading only, for a reader beside the program: never created, never
// given the program's whole-file lock (so the program can start on it meanwhile), and usable on a
// read-only medium. The name is
// matched without regard to case in its directory. A missing file, something in its place that is
// neither a regular file nor a device, or a file that cannot be read gives a message. StoreAd refuses
// to write into it.
Outcome OpenAdFileForReading(const std::string& path, int recordLength, AdFile& adFile);
void CloseAdFile(AdFile& adFile);

// The journal's path for the Ad file at `adFilePath`: its name with the extension JNL in its place (jnl
// when the extension, or a name without one, is in lower case), in the same folder.
std::string JournalPath(const std::string& adFilePath);

// What the journal beside an Ad file holds and what the program's next start does with it, for a reader
// that only looks.
struct JournalState {
    enum class Kind : std::uint8_t {
        None,      // no journal, or an empty one
        Pending,   // the entry of an F10 that was cut short: the start completes it
        Torn,      // an entry cut short while it was written: the start drops it
        Refused,   // something at the journal's name that is not a journal: the start refuses
        Unusable,  // a journal without a usable entry: the start sets it aside and leaves the Ad file
    };
    Kind kind = Kind::None;
    std::string path;            // what was found at the journal's name, when there is something
    std::int32_t adNumber = 0;   // Pending, Unusable: the ad its entry is for (0 when it names none)
    sys::Error error;            // the journal is there but cannot be read
    std::string reason;          // Refused, Unusable: what is wrong, in German (CP437), as the start says it
    // Pending: what the next start writes into the Ad file, `changeBytes` at offset `changeStart`.
    std::int64_t changeStart = 0;
    std::string changeBytes;
};
JournalState InspectJournal(const AdFile& adFile, const FormTemplate& form);

// Which file the open Ad file is, whatever its name: so that nothing else (the printer) writes into it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
FileIdentity IdentityOf(const AdFile& adFile);

// Stored ads for a file of `length` bytes: length / recordLength rounded to the nearest whole number, a
// half to the even neighbour (so a damaged last record of more than half a record counts as an ad).
std::int32_t AdCountForLength(std::int64_t length, int recordLength);

// Reads that hand their failures back to the caller: the file's length that could not be learnt
// (sys::Doing::ReadAdFileLength) or the record of an ad (ReadAd, with its number).
sys::Error ReadAdFileLength(const AdFile& adFile, std::int64_t& length);
sys::Error ReadAdCount(const AdFile& adFile, std::int32_t& count);
// Fills `values` with ad n, or with blanks when there is no complete record n; on a failure `values` stays
// as it was.
sys::Error ReadAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, FieldValues& values);

// The values of the fields in a record of the form's RecordLength bytes: views into `record`, one per
// field in field order, each as wide as its mask. The one way a record is cut into its fields.
void CutRecord(const FormTemplate& form, std::string_view record, std::vector<std::string_view>& fields);

// Reads the ads first..last of an open Ad file in order, through one buffer of whole records, for tools
// that go through a whole file. Each ad comes as LoadAd would give it: its record, or all blanks when the
// file has no complete record for it.
struct RecordReader {
    int fd = -1;
    std::string path;
    std::size_t recordLength = 0;
    std::int32_t next = 0;          // the ad that comes next
    std::int32_t last = 0;          // the last ad to give
    std::int32_t lastComplete = 0;  // the last ad with a complete record
    std::string buffer;             // whole records read ahead
    std::size_t pos = 0;            // the next record's offset in the buffer
    std::size_t filled = 0;
    std::string blank;              // the record of an ad without a complete record
    sys::Error error;               // a failure stops the reading
    bool recordLocks = true;        // false once the file system refuses them (see StartReading)
};
// Starts at ad `first` and stops after ad `last` (both 1-based; nothing when first > last). Each piece is
// read under a read lock from its start to the end of the file, so that an F10 of the program is never
// half in it: the reader waits for F10 (up to 10 s, then the read fails with EWOULDBLOCK). Where the file
// system refuses record locks, or shows the program's whole-file lock as one, it reads without.
sys::Error StartReading(RecordReader& reader, const AdFile& adFile, std::int32_t first, std::int32_t last);
// The next ad's record (a view into the reader, valid until the next call) and its number; false at the end
// or after a read failure (then reader.error says what failed).
bool ReadNextRecord(RecordReader& reader, std::string_view& record, std::int32_t& adNumber);

// A copy of the Ad file, for a backup while the program runs: its bytes written to `out` (a new, empty file),
// read in pieces of whole records as RecordReader reads them, so that every record is old or new, never
// half of each; with the change of a pending journal entry applied, as the next start would apply it (a
// torn entry is left out, as the start drops it). Nothing is written when the journal cannot be read.
struct CopyResult {
    // The Ad file or its journal could not be read (ReadAd, InspectJournal), or `out` did not take the bytes
    // (WriteCopy, without a path: the caller knows the copy's name).
    sys::Error error;
    JournalState journal;     // what the journal held
    std::int64_t length = 0;  // the bytes of the copy
    bool ok() const { return !error.failed(); }
};
CopyResult CopyAdFile(const AdFile& adFile, const FormTemplate& form, int out);

// What became of a record that StoreAd was given.
enum class Stored : std::uint8_t {
    Yes,        // in the file and synced to the disk
    NotSynced,  // in the file, in place of the old record, but the disk did not confirm it
    No,         // not stored: the file is as it was
};
struct StoreResult {
    Stored stored = Stored::Yes;
    sys::Error error = {};  // the failure (sys::Doing::StoreAd); none with Stored::Yes
    // When the errno alone does not say it: what stands at the journal's name and what to do, in German
    // (CP437, lines separated by '\n').
    std::string problem = {};
    bool ok() const { return stored == Stored::Yes; }
};
// Writes `values` as record n, through the journal, synced to disk. n = count + 1 appends; after a damaged
// last record that counts as an ad (more than half a record), the bytes missing to its end are filled with
// blanks and the damaged bytes kept. A write that fails is taken back (an append cut back, an overwritten
// record or damaged last record given its old bytes), so the file is as it was: Stored::No. A record that
// is in the file but whose sync failed stays, its journal entry kept for the next F10 or start to write it
// again: Stored::NotSynced. Where the disk has no room for the journal (ENOSPC, EDQUOT), a record over a
// stored ad goes straight into the file; an append then fails as the disk is full. Refused (Stored::No) without touching the file: n < 1 or beyond count + 1
// (EINVAL), and n beyond the largest ad number, 2^31 - 2, so that count + 1 stays a 32-bit number (EFBIG).
// The bytes it writes are locked against readers (RecordReader) while it writes and syncs them; when a
// reader holds them for 2 s, nothing is written: Stored::No with EWOULDBLOCK. The program goes on either way.
StoreResult StoreAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, const FieldValues& values);

}  // namespace store
