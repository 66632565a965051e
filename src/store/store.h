// The ad store: the Form template file, which fixes the fields of an ad, and the Ad file of fixed-length
// records, one per ad, numbered from 1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The form as read from the Form template file. Lists are 0-based: entry i - 1 belongs to field (or line) i.
struct FormTemplate {
    int LineCount = 0;
    std::vector<std::string> FormLines;  // markers and masks blanked, trailing spaces removed (CP437)
    int FieldCount = 0;
    std::vector<int> FieldRows;          // form line (1-based) of each field
    std::vector<int> FieldColumns;       // column (1-based) of the first mask character
    std::vector<std::string> FieldMasks; // the characters between "<" and ">"
    int RecordLength = 0;                // sum of the mask lengths
};

// The current ad: one string per field, each exactly as long as its mask.
using FieldValues = std::vector<std::string>;

// The open Ad file, held under an exclusive lock for the whole run.
struct AdFile {
    int fd = -1;
    int readOnlyError = 0;  // the errno why the file could only be opened for reading; F10 then fails
    bool directoryUnsynced = false;  // the new file's name may not be on the disk yet: F10 syncs it again
    std::string path;
    int RecordLength = 0;
    std::string RecordBuffer;  // the record last read or written
};

// Result of the start-up operations: empty `message` when all went well, else a German text (CP437) that
// names the file (and the line) and says what is wrong.
struct Outcome {
    std::string message;
    bool ok() const { return message.empty(); }
};

// Reads the Form template file, sizes `values` to the fields (all blank) and opens the Ad file. A missing,
// empty or unusable form (no field, all fields 0 wide, more than 50 lines or fields, a ">" before its "<",
// a mask over 255 characters or with more than 15 segments, a field outside the form area) gives a message
// naming the file and the line (and, for a line with LF bytes in it, that the file needs DOS line ends);
// then nothing is filled and no Ad file is created or opened.
Outcome LoadFormTemplate(const std::string& templatePath, const std::string& adFilePath, FormTemplate& form,
                         AdFile& adFile, FieldValues& values);
// Opens the Ad file for reading and writing and locks it. The name is matched without regard to case in
// its directory; when nothing matches, ANZEIGEN.DAT is created there (and its directory synced). A file
// that cannot be opened for writing, something in its place that is neither a regular file nor a device
// (a directory, a FIFO), or a file that another copy of the program holds, gives a message and is left
// untouched.
Outcome OpenAdFile(const std::string& path, int recordLength, AdFile& adFile);
void CloseAdFile(AdFile& adFile);

// Which file the open Ad file is, whatever its name: so that nothing else (the printer) writes into it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
FileIdentity IdentityOf(const AdFile& adFile);

// Stored ads: the file length over the record length, rounded half to even. A failure to learn the length
// ends the program (ui::FatalError), as does a read failure in LoadAd.
std::int32_t CountAds(const AdFile& adFile);
// Fills `values` with ad n, or with blanks when there is no complete record n.
void LoadAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, FieldValues& values);
// What became of a record that StoreAd was given.
enum class Stored : std::uint8_t {
    Yes,        // in the file and synced to the disk
    NotSynced,  // in the file, in place of the old record, but the disk did not confirm it
    No,         // not stored: the file is as it was
};
struct StoreResult {
    Stored stored = Stored::Yes;
    int error = 0;  // the errno of the failure; 0 with Stored::Yes
    bool ok() const { return stored == Stored::Yes; }
};
// Writes `values` as record n (appends for n = count + 1), synced to disk. A failed append, or an append
// that could not be synced, is cut back (and a damaged last record it overwrote gets its bytes back), so
// the file is as it was: Stored::No. A record that replaced a complete one and could not be synced stays:
// Stored::NotSynced. The program goes on either way.
StoreResult StoreAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, const FieldValues& values);

}  // namespace store
