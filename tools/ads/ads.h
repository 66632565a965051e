// The Ad file tool as a library: the magazine's side of a reader's Ad file (count, list, show, export,
// check, copy), over the store's readers. The command line sulvara-ads, the tests and a fuzz target use it.
// It only reads: every Ad file is opened read-only, never under the program's whole-file lock, and each
// piece of it is read under a read lock of its bytes, so that an F10 of the running program is never half
// in what it reads. copy writes only a new file.
//
// Texts for people (messages, names) are German and UTF-8; the ads' bytes are code page 437 and go out
// as UTF-8 through the program's own table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "sys/sys.h"

namespace ads {

// Why a command could not run: a system call that failed, or anything else that stops it, said in German
// (UTF-8, naming the file). Nothing failed when it is empty.
struct Failure {
    sys::Error error;
    std::string message;
    Failure() = default;
    Failure(sys::Error failed) : error(std::move(failed)) {}
    Failure(std::string text) : message(std::move(text)) {}
    Failure(const char* text) : message(text) {}
    bool failed() const { return error.failed() || !message.empty(); }
};

// ---------------------------------------------------------------------------------------------------------
// Places: an Ad file with its form.

struct Place {
    std::string name;  // the Ad file's path as found, for messages and the file column
    store::FormTemplate form;
    store::AdFile file;
    std::int64_t length = 0;  // bytes, when it was opened
    std::int32_t count = 0;   // ads, as the program counts them
};

// Opens a PLACE: an Ad file, or a folder holding one (ANZEIGEN.DAT, found without regard to case; an
// empty place is the current folder), with its form: `formPath` when not empty, else Sulvara.use beside
// the Ad file (without regard to case).
Failure OpenPlace(const std::string& place, const std::string& formPath, Place& opened);
void ClosePlace(Place& place);

// Empty when the places' forms have the same fields (names and widths), else what differs.
std::string SameFields(std::span<const Place> places);

// The name of each field, for column and key names: the text in front of the field on its form line
// ("Rubrik" for "Rubrik: <...>"), else "Feld N"; made unique, and never "Nr" or "Datei". CP437.
std::vector<std::string> FieldNames(const store::FormTemplate& form);

// Whether every byte of the record is a blank: a slot stored empty.
bool IsBlankRecord(std::string_view record);

// ---------------------------------------------------------------------------------------------------------
// Output: bytes gathered in one big buffer and written to a descriptor in big pieces.

class Output {
public:
    // To `fd`; with -1 everything stays in memory (Text()).
    explicit Output(int fd);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for `bytes` more at the end (written out first when the buffer has less): write into it and
    // Commit the end of what was written. Up to kMaxReserve at a time the buffer never grows.
    static constexpr std::size_t kMaxReserve = std::size_t{1} << 18;
    char* Reserve(std::size_t bytes);
    void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    void Append(std::string_view bytes);

    // Writes out what is gathered; false (error() set) when the descriptor does not take it.
    bool Flush();
    const sys::Error& error() const { return error_; }
    const std::string& Text() const { return memory_; }

    // Called before every write to the descriptor (to clear a progress line from the same terminal).
    void BeforeWrite(void (*hook)(void* context), void* context) {
        beforeWrite_ = hook;
        beforeWriteContext_ = context;
    }

private:
    int fd_;
    std::string buffer_;
    std::size_t used_ = 0;
    std::string memory_;
    sys::Error error_;
    void (*beforeWrite_)(void*) = nullptr;
    void* beforeWriteContext_ = nullptr;
};

// A CP437 byte as UTF-8 (1 to 3 bytes), JSON-escaped where JSON needs it.
struct Encoded {
    std::array<char, 8> bytes{};
    std::uint8_t length = 0;
};
using EncodingTable = std::array<Encoded, 256>;
const EncodingTable& Utf8Table();
const EncodingTable& JsonTable();
// Whole CP437 text as UTF-8, CR and LF as the glyphs they show (sys::Cp437ToUtf8 without line ends).
std::string ToUtf8(std::string_view cp437);

// ---------------------------------------------------------------------------------------------------------
// Long work tells how far it has come: `advance` is called every few thousand ads with the ads done so far
// out of `total`.

struct Progress {
    void (*advance)(void* context, std::int64_t done, std::int64_t total) = nullptr;
    void* context = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// The commands. With more than one place, every line, row, object and finding names its file.

// The number of ads of each place (with several, "N FILE" lines and a total).
Failure Count(std::span<Place> places, Output& out);

struct Range {
    std::int32_t from = 0;  // 0: from the first ad
    std::int32_t to = 0;    // 0: to the last ad
    bool skipBlank = false;  // leave out the ads whose fields are all blank
};
// Empty when `range` lies inside the place's ads, else the message.
Failure CheckRange(const Place& place, const Range& range);

// One line per ad: number, rubric (field 1), the start of the first non-blank text line (fields 3 to
// the last but one); each line cut to `columns` characters when that is above 0.
Failure List(std::span<Place> places, const Range& range, int columns, Output& out);

// The ads `numbers` of each place in the form's own layout, the values in their fields.
Failure Show(std::span<Place> places, std::span<const std::int32_t> numbers, Output& out);

enum class Format { Csv, Json, Text };
struct ExportOptions {
    Format format = Format::Csv;
    char separator = ',';
    bool byteOrderMark = false;
    Range range;
};
// CSV (RFC 4180: a header row, fields quoted where needed, CR LF), JSON Lines (one object per ad: its
// number and its fields) or the printed mail-in form as text. Trailing blanks of a field are trimmed in
// CSV and JSON, kept in text. Refuses places whose forms differ.
Failure Export(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress = {});

// Each place against its form: the length, and every field whose bytes its mask would never hold; one
// line per finding, "FILE:AD:FIELD: message" (a finding about the file's end: "FILE:AD: message").
struct CheckResult {
    std::int64_t findings = 0;
    Failure failure;
};
CheckResult Check(std::span<Place> places, Output& out, const Progress& progress = {});

// The place's Ad file into the new file `destination`, also while the program runs: every record old or new,
// an F10 that was cut short applied as the program's next start would apply it, no journal. Written under
// a temporary name beside `destination`, synced, then renamed, and its folder synced. Refuses a destination
// that exists (whatever it is) and one that names the Ad file or its journal, in any case of the letters.
// The form is not copied.
Failure Copy(const Place& place, const std::string& destination);

// What is wrong with one ad's field against its mask, for Check: one message per kind of fault (UTF-8),
// nothing for an all-blank field.
std::vector<std::string> FieldFindings(std::string_view mask, std::string_view value);

}  // namespace ads
