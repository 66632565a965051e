// The system layer: what the program and its companion tools need of the operating system and of the
// PC's conventions, and nothing of the terminal. Files and paths as DOS names them, read and write loops,
// DOS text lines, little-endian numbers, CRC-32C, code page 437 to and from Unicode, the German words for
// what a system call reported, and the monotonic clock.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// ---------------------------------------------------------------------------------------------------------
// System calls

// Makes a system call again for as long as a signal interrupts it (-1 with EINTR); the call's result.
// Not for close(), which has closed the descriptor even when it reports EINTR.
template <typename Call>
auto Uninterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// Reads up to `size` bytes at `offset`, looping over short reads and EINTR: the count read (short only at
// the end of the file), -1 (errno set) on a read error.
std::int64_t ReadAt(int fd, char* data, std::size_t size, std::int64_t offset);
// Writes all of `bytes` to `fd`, looping over partial writes and EINTR: 0, or the errno of the failure (EIO
// for a write that takes nothing). `written` (when given) receives how many bytes went out, so that a
// caller whose descriptor does not block can wait its own way on EAGAIN and go on. Async-signal-safe.
int WriteAll(int fd, std::string_view bytes, std::size_t* written = nullptr);
// Writes all of `bytes` at `offset`, looping over partial writes and EINTR: 0, or the errno of the failure
// (ENOSPC for a write that takes nothing and gives no reason: a full disk).
int WriteAt(int fd, std::string_view bytes, std::int64_t offset);

// The monotonic clock in nanoseconds: for time limits and the timer tick.
std::uint64_t MonotonicNs();

// ---------------------------------------------------------------------------------------------------------
// Files and paths, as DOS names them

// The directory of the running executable (symbolic links resolved), ending with '/'; empty (errno set)
// when /proc/self/exe cannot be read.
std::string ProgramDirectory();
// A path's directory (ending with '/', or empty when the path has none) and its last component.
struct PathParts {
    std::string dir;
    std::string name;
};
PathParts SplitPath(std::string_view path);
// The path of `name` in `dir` (which ends with '/'): an exact match first, else one that equals it
// ignoring case. Empty when there is none.
std::string FindFile(const std::string& dir, std::string_view name);
// As FindFile, but whatever has that name (a link, a folder, ...), looked at without following a link.
std::string FindEntry(const std::string& dir, std::string_view name);
// Whether two names are the same but for the case of the letters A-Z, as FindFile matches them.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
bool FileExists(const std::string& path);

// First line of a text file by the configuration rule: from the first 512 bytes, the bytes before the
// first LF less one more (the CR); without LF, the bytes before the first Ctrl-Z; else empty. Empty when
// the file cannot be read.
std::string ReadFirstLine(const std::string& path);

// Sequential reader of DOS text lines: a line ends at CR (an LF right after it belongs to the line end);
// Ctrl-Z ends the line and the file; a lone LF stays in the line. A last line without CR is delivered.
struct TextReader {
    int fd = -1;
    std::string buffer;
    std::size_t pos = 0;
    bool endOfFile = false;
    int error = 0;  // errno of a failed read
};
bool OpenTextReader(TextReader& reader, const std::string& path);  // false (and errno) when it fails
bool ReadTextLine(TextReader& reader, std::string& line);          // false at the end of the file
void CloseTextReader(TextReader& reader);

// ---------------------------------------------------------------------------------------------------------
// Text of an input line, in which blanks separate words (the line input, the field editor, the masks).
// The position after the last non-blank character; 0 when all is blank.
int EndOfText(std::string_view text);
// From the cursor forward over the rest of its word and the blanks after it: the next word's first
// character, or the text's length when no word follows.
int NextWordStart(std::string_view text, int cursor);
// From the cursor back over blanks, then over the word before them: that word's first character (0 for a
// cursor at 0 or 1).
int WordLeft(std::string_view text, int cursor);

// ---------------------------------------------------------------------------------------------------------
// Little-endian numbers, as every file format of the program stores them

// Appends the `bytes` (1 to 8) low bytes of `value`, the lowest first.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes);
// The number in the `bytes` (1 to 8) bytes from `at` on, the lowest first; `in` holds them.
std::uint64_t GetLittleEndian(std::string_view in, std::size_t at, int bytes);

// Continues a CRC-32C (Castagnoli) over `size` bytes; start with crc = 0. For the program's integrity seal
// and the Ad file's journal.
std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size);

// The integrity seal that the build appends to the program's executable: "SULVSEAL" and the CRC-32C of
// every byte before it, little-endian.
constexpr std::size_t kSealSize = 12;
// The seal for an executable of these bytes.
std::string SealFor(std::string_view body);
// Whether the file ends in a seal that matches the bytes before it.
bool CarriesItsSeal(const std::string& path);

// ---------------------------------------------------------------------------------------------------------
// Code page 437

// Characters that the program names: the letters of the German keyboard and the accented letters that
// have an upper-case form, and the glyphs of frames, buttons and scroll bars.
namespace cp437 {
constexpr std::uint8_t CCedilla = 0x80, uUmlaut = 0x81, eAcute = 0x82, aUmlaut = 0x84, aRing = 0x86;
constexpr std::uint8_t cCedilla = 0x87, AUmlaut = 0x8E, ARing = 0x8F, EAcute = 0x90, ae = 0x91, AE = 0x92;
constexpr std::uint8_t oUmlaut = 0x94, OUmlaut = 0x99, UUmlaut = 0x9A, SharpS = 0xE1;

constexpr std::uint8_t UpDownArrow = 0x12, UpArrow = 0x18, DownArrow = 0x19, LightShade = 0xB0;
// PC glyphs whose bytes are the codes of control keys.
constexpr std::uint8_t InverseBullet = 0x08, WhiteCircle = 0x09, EighthNote = 0x0D, Pilcrow = 0x14;
constexpr std::uint8_t Section = 0x15, LeftArrow = 0x1B;
// Lines and corners: single ┌─┐│└┘, double ╔═╗║╚╝.
constexpr std::uint8_t SingleTopLeft = 0xDA, SingleHorizontal = 0xC4, SingleTopRight = 0xBF;
constexpr std::uint8_t SingleVertical = 0xB3, SingleBottomLeft = 0xC0, SingleBottomRight = 0xD9;
constexpr std::uint8_t DoubleTopLeft = 0xC9, DoubleHorizontal = 0xCD, DoubleTopRight = 0xBB;
constexpr std::uint8_t DoubleVertical = 0xBA, DoubleBottomLeft = 0xC8, DoubleBottomRight = 0xBC;
// The corners where a double vertical line meets a single horizontal one (╓ ╖ ╙ ╜), and the other way round
// (╒ ╕ ╘ ╛).
constexpr std::uint8_t VDoubleTopLeft = 0xD6, VDoubleTopRight = 0xB7;
constexpr std::uint8_t VDoubleBottomLeft = 0xD3, VDoubleBottomRight = 0xBD;
constexpr std::uint8_t HDoubleTopLeft = 0xD5, HDoubleTopRight = 0xB8;
constexpr std::uint8_t HDoubleBottomLeft = 0xD4, HDoubleBottomRight = 0xBE;
}  // namespace cp437

// The Unicode character of a CP437 byte (0x00 a blank, 0x01-0x1F and 0x7F the PC glyphs).
char32_t Cp437ToUnicode(std::uint8_t byte);
// That character's UTF-8 bytes (1 to 3), from a table made when the program is built: for the encoders
// that turn many bytes at a time (the screen, the ad tool's exports).
struct Utf8Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
    std::string_view View() const { return {bytes.data(), length}; }
};
const std::array<Utf8Glyph, 256>& Cp437Utf8Table();
// The CP437 byte of a Unicode character; -1 when it has none.
int UnicodeToCp437(char32_t ch);
// UTF-8, strictly: one character at the start of `text` (which is not empty). Ok with its length and value;
// Invalid when its first byte cannot start one, or a later byte does not continue it (over-long forms,
// surrogates and values above U+10FFFF included): the first byte is to be dropped alone; Cut when `text`
// ends inside it.
struct Utf8Char {
    enum Status : std::uint8_t { Ok, Invalid, Cut };
    Status status = Invalid;
    std::size_t length = 1;
    char32_t value = 0;
};
Utf8Char DecodeUtf8(std::string_view text);
// Appends the UTF-8 bytes of one character.
void AppendUtf8(std::string& out, char32_t ch);

// CP437 text to UTF-8; CR and LF pass unchanged when `keepLineEnds`.
std::string Cp437ToUtf8(std::string_view cp437, bool keepLineEnds = true);
// UTF-8 text to CP437; characters without a CP437 form are left out.
std::string Utf8ToCp437(std::string_view utf8);

// ---------------------------------------------------------------------------------------------------------
// What a system call reported

// What the program or a tool was doing when a system call failed, one entry for each way a user is told
// of it: ErrorMessage words each. A new kind of failure that needs words of its own gets an entry here.
enum class Doing : std::uint8_t {
    Nothing,
    FindProgramDirectory,  // path: /proc/self/exe
    // The Ad file (path) and its journal (path: the journal)
    CreateAdFile,
    OpenAdFile,            // for reading and writing
    OpenAdFileForReading,
    ExamineAdFile,         // the file just opened
    LockAdFile,
    ReadAdFileLength,
    ReadAd,                // adNumber: the ad whose record was read
    StoreAd,               // F10, adNumber: the ad; the F10 window says which file
    OpenJournal,
    ReadJournal,
    SyncJournal,
    ReplayJournal,         // path: the Ad file, adNumber: the ad of the entry
    SetJournalAside,
    InspectJournal,        // a reader's look at what the next start will find
    // The Form template file
    OpenForm,
    ReadForm,
    // The printer port (the print dialog names its target on a line of its own)
    OpenPrinter,
    WritePrinter,
    StartPrinterCommand,
    WatchPrinterCommand,
    // The companion tools
    ReadSource,            // the help compiler's input
    OpenHelpFile,
    WriteFile,             // a file a tool writes in place of the old one
    WriteOutput,           // standard output
    ExamineCopyTarget,     // sulvara-ads copy: what stands at the destination's name
    FindCopyFolder,
    CreateCopy,            // path: the folder
    WriteCopy,
    SyncCopy,
    NameCopy,
    SyncCopyFolder,        // path: the copy
};

// A system call that failed: its errno, what was being done, the file it was about (as the system names
// it, UTF-8) and, where it matters, the ad.
struct Error {
    int number = 0;  // the errno; 0 when nothing failed
    Doing doing = Doing::Nothing;
    std::string path = {};
    std::int32_t adNumber = 0;
    bool failed() const { return number != 0; }
    friend bool operator==(const Error&, const Error&) = default;
};

// DOS error number for an errno value (2 file not found, 3 path not found, 5 access denied, ...).
int DosErrorFromErrno(int err);
// What the system reported, in a few German words (CP437): SystemErrorText(ENOSPC) is "Datentr\x84ger ist
// voll". The one table of these words: the program and the tools say nothing else.
std::string SystemErrorText(int err);
// The German sentence for a failure, in UTF-8 and without its full stop (a message may go on after it):
// "Die Anzeigendatei /p/ANZEIGEN.DAT l\xC3\xA4sst sich nicht sperren: Datentr\xC3\xA4ger ist voll". The one
// place where a failed system call is put into words, from SystemErrorText; called only where a user
// reads it: the program's messages and error report, the print dialog, the tools' messages.
std::string ErrorMessage(const Error& error);

}  // namespace sys
