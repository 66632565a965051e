// The Help file sulvara.qxh and its reader, without the terminal: the help viewer draws what it reads,
// and the help compiler writes and checks what it reads back.
//
// The file: a 47-byte signature, the text width W (1 byte), the last topic number N - 1 (2 bytes), a
// directory of N entries (name length, name, 4-byte topic offset, line count), and one block per topic
// (title length, title, line records of a length byte and the line's bytes). Numbers are little-endian,
// text is code page 437.
//
// The reader keeps nothing between operations: every operation reads what it needs from the file again,
// through one fixed read buffer, so its memory does not grow with the file. Whatever the file holds, it
// never reads or writes outside its buffers: names over 67 bytes, titles and lines over W + 20 bytes are
// clipped, more than 249 lines are cut, a file cut short yields what it has. A file whose W lies outside
// 37..75 or that has fewer than 2 topics cannot be shown in the window and is refused like a foreign one.
// Format: docs/formats.md#the-help-file
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/sys.h"

namespace help {

// ---------------------------------------------------------------------------------------------------------
// The layout and its limits

inline constexpr std::string_view kSignature{"MORVELIN-TEXTBANK  KENNSATZ DER INFODATEI  \r\n\a\x1a", 47};
inline constexpr int kHeaderSize = 50;  // signature, W, last topic number; the directory follows

inline constexpr int kMinWidth = 37;  // the search prompt on the bottom frame needs 39 columns
inline constexpr int kMaxWidth = 75;  // the window, W + 5 wide, must fit 80 columns
inline constexpr int kMinTopics = 2;
inline constexpr int kMaxTopics = 65536;  // the last topic number is a 16-bit word
inline constexpr int kIndexTopic = 0;
inline constexpr int kFallbackTopic = 1;

inline constexpr int kMaxNameLength = 67;
inline constexpr int kMaxLines = 249;         // per topic; the line offset table has one entry more
inline constexpr int kLineSlack = 20;         // titles and line records hold at most W + 20 bytes
inline constexpr int kMaxLineBytes = kMaxWidth + kLineSlack;
inline constexpr int kPageHeight = 11;        // text rows of the window at its default height
inline constexpr int kMaxLinksPerPage = 166;  // on any kPageHeight consecutive lines
inline constexpr int kTitleColumnsOverWidth = 1;  // a title may take W + 1 columns

inline constexpr std::uint8_t kLinkByte = 0x00;
inline constexpr std::uint8_t kMarkerByte = 0x7E;  // the tilde
inline constexpr std::uint8_t kTabByte = 0x09;
inline constexpr int kLinkOverhead = 4;  // a link record: 0x00, its length, the text, a 2-byte target
inline constexpr int kTabSize = 8;
inline constexpr int kTabShiftPerLink = 2;  // each link moves the tab stops of the rest of its line left

// Whether a Help file can be shown (opening it, ShowHelp): 0 when it can, else why not.
inline constexpr int kStatusShown = 0;
inline constexpr int kStatusCannotOpen = 20;
inline constexpr int kStatusNotHelpFile = 21;
inline constexpr int kStatusNoMemory = 22;  // the viewer's buffers could not be allocated

// ---------------------------------------------------------------------------------------------------------
// The limits, kept here once: the reader clips a name, a title, a line and a topic's lines to them and
// refuses a file whose width or topic count the window cannot show; the help compiler refuses a source that
// goes beyond one, and its decompiler reports a file that does.

// A file the window can show: a text width W of 37 to 75 columns, and 2 to 65536 topics.
constexpr bool WidthFits(int width) { return width >= kMinWidth && width <= kMaxWidth; }
constexpr bool TopicCountFits(std::int64_t topics) { return topics >= kMinTopics && topics <= kMaxTopics; }

// What a topic of a file of text width W may hold.
struct Limits {
    int nameBytes = kMaxNameLength;       // its name
    int lines = kMaxLines;                // its lines
    int textBytes = 0;                    // its title and each line record: W + 20
    int titleColumns = 0;                 // its title as it shows: W + 1
    int lineColumns = 0;                  // a line as it shows, with its markers and links: W
    int linksPerPage = kMaxLinksPerPage;  // the links on any kPageHeight consecutive lines
};
constexpr Limits LimitsFor(int width) {
    Limits limits;
    limits.textBytes = width + kLineSlack;
    limits.titleColumns = width + kTitleColumnsOverWidth;
    limits.lineColumns = width;
    return limits;
}
static_assert(LimitsFor(kMaxWidth).textBytes == kMaxLineBytes, "the reader's line buffers hold the widest lines");

// The links on the page of kPageHeight lines that ends at each line of a topic: Add takes the links of the
// topic's lines one after the other and returns those on the page that ends with the line just taken.
class PageLinks {
public:
    int Add(int lineLinks) {
        int& oldest = recent_[static_cast<std::size_t>(lines_++ % kPageHeight)];
        onPage_ += lineLinks - oldest;
        oldest = lineLinks;
        return onPage_;
    }

private:
    std::array<int, kPageHeight> recent_{};  // the links of the last kPageHeight lines, by line number
    int lines_ = 0;
    int onPage_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Names

// Trailing blanks removed, then a-z, ä, ö, ü in upper case; no other byte changes (ß and é stay).
void NormaliseName(std::string& name);

// ---------------------------------------------------------------------------------------------------------
// The elements of a line: a pure function of the line's bytes, shared by the viewer (which draws them) and
// the compiler (which measures them). Columns count from 0 at the first text column.

enum class ElementKind : std::uint8_t { Character, Marker, Tab, Link };
enum class Colour : std::uint8_t { Text, Highlight, Link };

struct Element {
    ElementKind kind = ElementKind::Character;
    int column = 0;
    int width = 0;  // columns taken; cut at the limit the reader was given
    // Character: the colour it is drawn in. Marker: the colour it switches to; its blank is drawn in it.
    // Tab: the colour of its blanks. Link: the colour of the cell holding character 0 before the text.
    Colour colour = Colour::Text;
    std::uint8_t character = 0;  // Character only
    // Link only. Its text, shown unchanged in link colour from column + 1, and, when the width leaves room,
    // one blank in text colour after it. `complete` is false when the record runs past the end of the line:
    // such a link has no target. Whether the target names a topic (target < N) is the caller's to check.
    std::string_view text;
    std::uint16_t target = 0;
    bool complete = true;
    int linksBefore = 0;  // links that began earlier on the line
};

inline constexpr int kNoLimit = 1 << 30;

// Reads the elements of one line from left to right. Elements that start at or past `limit` columns are
// not produced; one that reaches past it is cut there (a link's text too).
class ElementReader {
public:
    explicit ElementReader(std::string_view lineBytes, int limit = kNoLimit);
    bool Next(Element& element);

private:
    std::string_view bytes_;
    int limit_;
    std::size_t position_ = 0;
    int column_ = 0;
    int links_ = 0;
    Colour colour_ = Colour::Text;
};

// Columns of the whole line, TABs included, nothing cut.
int DisplayWidth(std::string_view lineBytes);
// Columns of a title: every byte is one character except a TAB, which goes to the next multiple of 8.
int TitleWidth(std::string_view title);
// The column of the stop that a TAB at `column` goes to, after `linksBefore` links on its line: the smallest
// 8j - 2k above the column.
int NextTabStop(int column, int linksBefore);

// ---------------------------------------------------------------------------------------------------------
// The open file

inline constexpr std::size_t kReadBufferSize = 4096;

// Open files are moved, never copied; the destructor closes the file.
struct HelpFile {
    int fd = -1;
    int width = 0;       // W
    int topicCount = 0;  // N

    // The read buffer: bytes of the file from `bufferStart`; emptied at the start of every operation.
    std::array<std::uint8_t, kReadBufferSize> buffer{};
    std::int64_t bufferStart = 0;
    std::size_t bufferLength = 0;

    HelpFile() = default;
    HelpFile(const HelpFile&) = delete;
    HelpFile& operator=(const HelpFile&) = delete;
    HelpFile(HelpFile&& other) noexcept;
    HelpFile& operator=(HelpFile&& other) noexcept;
    ~HelpFile();
};

// Opens the file read-only, checks the signature and reads the header: 0, kStatusCannotOpen, or
// kStatusNotHelpFile (wrong signature, W outside 37..75, fewer than 2 topics; the file is closed then).
// `cannotOpen`, when given, receives why a file could not be opened.
int OpenHelpFile(const std::string& path, HelpFile& file, sys::Error* cannotOpen = nullptr);
void CloseHelpFile(HelpFile& file);

// The single steps of OpenHelpFile, on a file whose `fd` is set: all 47 bytes of the signature; W and N,
// false (nothing set) when they cannot be shown.
bool CheckSignature(HelpFile& file);
bool ReadHeader(HelpFile& file);

// ---------------------------------------------------------------------------------------------------------
// The directory

struct DirectoryEntry {
    int topic = 0;
    std::array<char, kMaxNameLength> name{};  // the stored name, clipped to 67 bytes
    int nameLength = 0;
    int storedNameLength = 0;   // as the file gives it
    std::uint32_t offset = 0;   // of the topic block
    int lineCount = 0;          // clipped to 249
    int storedLineCount = 0;    // as the file gives it
    std::int64_t end = 0;       // file offset of the next entry

    std::string_view Name() const { return {name.data(), static_cast<std::size_t>(nameLength)}; }
};

// Walks the directory from its start: each NextEntry reads one more entry; false after the last one or
// where the file ends inside the directory.
struct DirectoryCursor {
    std::int64_t position = kHeaderSize;
    int next = 0;
};
DirectoryCursor StartDirectory(HelpFile& file);
bool NextEntry(HelpFile& file, DirectoryCursor& cursor, DirectoryEntry& entry);

// Entry `topic`, found by reading the directory from its start; false when the file has no such entry.
bool ReadDirectoryEntry(HelpFile& file, int topic, DirectoryEntry& entry);

enum class Match : std::uint8_t { Exact, Prefix };

// Normalises `text` in place (the caller sees it normalised), then takes the first entry in directory order
// that matches: exact, the same name; prefix, a name that begins with the text. An empty text matches
// nothing as prefix and only an empty name as exact. The topic number, or -1.
int FindTopic(HelpFile& file, std::string& text, Match mode);

// ---------------------------------------------------------------------------------------------------------
// Topics and their lines

struct Topic {
    std::uint32_t offset = 0;
    int lineCount = 0;  // the lines that are there: at most 249, fewer where the file ends
    std::array<char, kMaxLineBytes> title{};
    int titleLength = 0;        // clipped to W + 20 bytes and to what the file holds
    int storedTitleLength = 0;  // as the file gives it
    bool cutShort = false;      // the file ended inside the topic block
    // Offsets of the line records from the topic offset; entry lineCount is the end of the last record.
    std::array<std::uint16_t, kMaxLines + 1> lineOffsets{};

    std::string_view Title() const { return {title.data(), static_cast<std::size_t>(titleLength)}; }
};

// Reads the title and builds the line offset table of the entry's topic.
void OpenTopic(HelpFile& file, const DirectoryEntry& entry, Topic& topic);

struct Line {
    std::array<char, kMaxLineBytes> bytes{};
    int length = 0;        // clipped to W + 20 bytes and to what the file holds
    int storedLength = 0;  // as the file gives it
    std::string_view Bytes() const { return {bytes.data(), static_cast<std::size_t>(length)}; }
};

// Reads the lines of an open topic from line `first` (0-based) on, one NextLine each; false past the last.
struct LineCursor {
    std::int64_t position = 0;
    int next = 0;
    int end = 0;
};
LineCursor StartLines(HelpFile& file, const Topic& topic, int first);
bool NextLine(HelpFile& file, LineCursor& cursor, Line& line);

}  // namespace help
