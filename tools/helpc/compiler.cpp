// The help source, read line by line into topics, checked against every limit of the Help file, and laid out.
//
// The source (UTF-8; the full description for authors is the manual page man/sulvara-helpc.1):
//   # comment                     a whole line, '#' in the first column
//   @Breite 66                    the text width W, once, before the first topic
//   @Thema Name                   starts the next topic (the first is topic 0, the index; the second topic 1,
//                                 the fallback; both may go without a name)
//   @Titel Title text             directly after @Thema; taken literally
//   any other line                a line of the topic's text: *highlight*, [link], [text|name], [text|]
//                                 (the index), \ before \ * [ ] | # @ for the character itself, a \ at the
//                                 end keeps the blanks before it; blank lines at the end of a topic are left
//                                 out.
// Format: docs/formats.md#the-help-source
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "help/help_file.h"
#include "helpc/helpc.h"
#include "helpc/source_text.h"
#include "sys/sys.h"

namespace helpc {

namespace {

// Compiles help source into Help-file bytes in two passes. Run splits the source into lines,
// decodes each from UTF-8 and passes it to ReadLine, which sends directives to the width, topic
// and title readers and every other line to ReadTextLine. These build SourceTopic records whose
// text is already code page 437 bytes, with each link record holding a zero placeholder for its
// target. Once everything is read, the checks on width, topic count, names, per-topic limits and
// links per page run, and ResolveLinks writes each target number into its placeholder. Every
// problem becomes a diagnostic, sorted by line, and layout happens only if none of them is an
// error.
constexpr std::size_t kLengthByteLimit = 255;

// Where a character stands decides what it may be.
enum class Place { Text, LinkText, Literal };  // Literal: names and titles

// A link whose topic number is known only after every topic has been read: ResolveLinks looks up
// `target` among the topic names and overwrites the two bytes at targetAt.
struct PendingLink {
    std::size_t targetAt = 0;  // where the two target bytes go in the line
    std::string target;        // normalised name; empty for the index
    int line = 0;
};

// One text line, already converted to Help-file bytes; `links` counts its link records for the
// links-per-page check, and `pending` holds the targets still to be patched in.
struct SourceLine {
    std::string bytes;
    int line = 0;
    bool blank = false;  // nothing in the source line: left out at the end of a topic
    int links = 0;
    std::vector<PendingLink> pending;
};

// The name is normalised code page 437 bytes; nameLine and titleLine are the source lines that
// diagnostics point to. `titled` tells an explicit empty @Titel apart from none, so that a second
// @Titel is refused.
struct SourceTopic {
    std::string name;
    int nameLine = 0;
    std::string title;
    int titleLine = 0;
    bool titled = false;
    std::vector<SourceLine> lines;
};

// QuotedBytes converts code page 437 bytes back to UTF-8, so a message shows the characters as the
// user wrote them.
std::string Quoted(std::u32string_view text) { return "„" + EncodeUtf8(text) + "“"; }
std::string QuotedBytes(std::string_view cp437) { return "„" + sys::Cp437ToUtf8(cp437) + "“"; }

// Gives at least four hex digits: TAB gives "U+0009" and 0x1F600 gives "U+1F600"; 16 bytes hold
// even "U+FFFFFFFF".
std::string CodePoint(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// Only space and TAB count as blanks; any other whitespace is treated as text, and a control
// character among it is refused by Append.
bool IsBlank(char32_t c) { return c == ' ' || c == '\t'; }

std::u32string_view TrimBlanks(std::u32string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds only ASCII A–Z in `word`, so `keyword` must be given in lowercase: "Breite", "BREITE" and
// "breite" all match "breite". The sizes are compared first, in code points against bytes.
bool SameKeyword(std::u32string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char32_t c = word[i] >= 'A' && word[i] <= 'Z' ? word[i] - 'A' + 'a' : word[i];
        if (c != static_cast<char32_t>(keyword[i])) return false;
    }
    return true;
}

// Run moves result_ out, so each Compiler is used once; Compile makes a fresh one for every call.
// line_ is the source line that Error attaches to everything reported while reading.
class Compiler {
public:
    Compilation Run(std::string_view source);

private:
    // Only diagnostics with warning false make Run skip the layout; warnings are reported but
    // still allow the bytes.
    void Error(int line, std::string message) { result_.diagnostics.push_back({line, false, std::move(message)}); }
    void Warning(int line, std::string message) { result_.diagnostics.push_back({line, true, std::move(message)}); }

    // Source lines
    void ReadLine(std::u32string_view text);
    void ReadDirective(std::u32string_view text);
    void ReadWidth(std::u32string_view value);
    void StartTopic(std::u32string_view name);
    void ReadTitle(std::u32string_view title);
    void ReadTextLine(std::u32string_view text);
    std::size_t ReadLink(std::u32string_view text, std::size_t open, SourceLine& out);
    void EndTopic();
    bool Append(char32_t c, Place place, std::string& out);
    std::string LiteralBytes(std::u32string_view text, Place place);

    // Checks once everything is read
    void CheckTopicCount(int lastLine);
    void CheckNames();
    void CheckTopic(const SourceTopic& topic);
    void CheckLinksPerPage(const SourceTopic& topic);
    void ResolveLinks();

    Compilation result_;
    std::vector<SourceTopic> topics_;
    int line_ = 0;
    int width_ = 0;  // 0 until @Breite gives a number
    // The line of the first @Breite, even one whose value was refused: Run uses it to tell a
    // missing width from an invalid one, and ReadWidth uses it to refuse a second @Breite.
    int widthLine_ = 0;
    // Text before the first topic is reported only once, at its first non-blank line; blank lines
    // there are allowed.
    bool reportedTextBeforeTopic_ = false;
};

// Converts one character to its code page 437 byte and appends it, or reports an error, appends
// nothing and returns false. The TAB test must come before the control test, because TAB is below
// 0x20. kTabPicture is accepted only in link text, and '~' is refused only in plain text.
bool Compiler::Append(char32_t c, Place place, std::string& out) {
    if (c == '\t') {
        out += static_cast<char>(help::kTabByte);
        return true;
    }
    if (c < 0x20 || c == 0x7F) {
        Error(line_, "Steuerzeichen " + CodePoint(c) + " im Text: es ist unsichtbar und hat hier keinen Sinn");
        return false;
    }
    if (c == kTabPicture && place != Place::LinkText) {
        Error(line_, "das Zeichen " + Quoted(std::u32string(1, c)) +
                         " steht in der Hilfedatei für den Tabulator und geht nur in Linktext;"
                         " für einen Tabulator schreiben Sie einen Tabulator");
        return false;
    }
    if (c == '~' && place == Place::Text) {
        Error(line_, "eine Tilde ~ kann nur in Linktext stehen: außerhalb schaltet dieses Byte die"
                     " Hervorhebung um (dazu dient hier *)");
        return false;
    }
    const int byte = sys::UnicodeToCp437(c);
    if (byte < 0) {
        Error(line_, "das Zeichen " + Quoted(std::u32string(1, c)) + " (" + CodePoint(c) +
                         ") gibt es in Codepage 437 nicht");
        return false;
    }
    out += static_cast<char>(byte);
    return true;
}

// A refused character is reported and dropped, so the result can be shorter than `text`; the error
// alone keeps the compilation from producing bytes.
std::string Compiler::LiteralBytes(std::u32string_view text, Place place) {
    std::string out;
    for (char32_t c : text) Append(c, place, out);
    return out;
}

Compilation Compiler::Run(std::string_view source) {
    std::size_t start = 0;
    int line = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        // The last line need not end in '\n'; a final '\n' adds no empty line, because the loop
        // stops once start reaches the size.
        if (end == std::string_view::npos) end = source.size();
        std::string_view bytes = source.substr(start, end - start);
        // Lines saved with CRLF read the same as LF lines: the '\r' before the '\n' is removed.
        if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
        // line_ is set before decoding, so the UTF-8 error and everything ReadLine reports carry
        // this line's number.
        line_ = ++line;
        std::size_t badByte = 0;
        std::u32string text = DecodeUtf8Line(bytes, badByte);
        // A nonzero badByte is the offending byte; the decoded text is still read, so the line's
        // other errors are reported too.
        if (badByte != 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(badByte));
            Error(line_, std::string("kein gültiges UTF-8 (Byte ") + hex +
                             "): speichern Sie die Datei als UTF-8");
        }
        if (line == 1 && !text.empty() && text.front() == kByteOrderMark) text.erase(0, 1);
        ReadLine(text);
        start = end + 1;
    }
    // Closes the last topic, dropping its trailing blank lines just as each @Thema does for the
    // topic before it.
    EndTopic();

    // Both zero means that no @Breite appeared at all; a refused @Breite already has its own error
    // at its line.
    if (width_ == 0 && widthLine_ == 0) {
        Error(1, "die Breite fehlt: schreiben Sie vor das erste @Thema eine Zeile wie \"@Breite 66\"");
    }
    CheckTopicCount(std::max(line, 1));
    CheckNames();
    // The checks run even after reading errors, so that one run reports every problem it can find.
    for (const SourceTopic& topic : topics_) CheckTopic(topic);
    ResolveLinks();

    // The stable sort keeps diagnostics of the same line in the order they were found, while those
    // from the later checks fall into place by line.
    std::stable_sort(result_.diagnostics.begin(), result_.diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    const bool failed = std::any_of(result_.diagnostics.begin(), result_.diagnostics.end(),
                                    [](const Diagnostic& d) { return !d.warning; });
    // The image is filled even on failure; only `bytes` stays empty.
    result_.image.width = width_;
    for (SourceTopic& topic : topics_) {
        TopicImage image{topic.name, topic.title, {}};
        for (SourceLine& sourceLine : topic.lines) image.lines.push_back(std::move(sourceLine.bytes));
        result_.image.topics.push_back(std::move(image));
    }
    if (!failed) result_.bytes = LayOutHelpFile(result_.image);
    return std::move(result_);
}

// '#' and '@' count only in the first column: a line that begins with a blank and then '#' is
// text.
void Compiler::ReadLine(std::u32string_view text) {
    if (!text.empty() && text.front() == '#') return;
    if (!text.empty() && text.front() == '@') {
        ReadDirective(text.substr(1));
        return;
    }
    if (topics_.empty()) {
        if (!TrimBlanks(text).empty() && !reportedTextBeforeTopic_) {
            Error(line_, "Text vor dem ersten @Thema (eine Textzeile, die mit @ oder # beginnt, schreiben Sie"
                         " als \\@ oder \\#)");
            reportedTextBeforeTopic_ = true;
        }
        return;
    }
    ReadTextLine(text);
}

// The keyword runs from after '@' to the first blank: "@Thema  Name " gives keyword "Thema" and
// rest "Name". "@ Thema" gives an empty keyword and is reported as an unknown directive.
void Compiler::ReadDirective(std::u32string_view text) {
    std::size_t wordEnd = 0;
    while (wordEnd < text.size() && !IsBlank(text[wordEnd])) ++wordEnd;
    const std::u32string_view keyword = text.substr(0, wordEnd);
    const std::u32string_view rest = TrimBlanks(text.substr(wordEnd));
    if (SameKeyword(keyword, "breite")) {
        ReadWidth(rest);
    } else if (SameKeyword(keyword, "thema")) {
        StartTopic(rest);
    } else if (SameKeyword(keyword, "titel")) {
        ReadTitle(rest);
    } else {
        std::u32string directive(U"@");
        directive += keyword;
        Error(line_, "unbekannte Anweisung " + Quoted(directive) +
                         ": es gibt @Breite, @Thema und @Titel (eine Textzeile, die mit @ beginnt, schreiben Sie"
                         " als \\@)");
    }
}

// "66" and "066" both give 66; "12345" has more than four digits and is refused, which also keeps
// the number far from int overflow. A number out of range is still stored when it is above 0, so
// the later checks measure against it while its error stops the compilation.
void Compiler::ReadWidth(std::u32string_view value) {
    // The first @Breite counts; a later one is refused without looking at its value.
    if (widthLine_ != 0) {
        Error(line_, "@Breite steht schon in Zeile " + std::to_string(widthLine_));
        return;
    }
    widthLine_ = line_;
    // A @Breite after a topic is reported but still read, so its number is used for the checks.
    if (!topics_.empty()) Error(line_, "@Breite muss vor dem ersten @Thema stehen");
    const bool digits = !value.empty() && value.size() <= 4 &&
                        std::all_of(value.begin(), value.end(), [](char32_t c) { return c >= '0' && c <= '9'; });
    int width = 0;
    // A non-digit makes every step give 0, so `width` ends at 0.
    for (char32_t c : value) width = digits ? width * 10 + static_cast<int>(c - '0') : 0;
    if (!digits || !help::WidthFits(width)) {
        Error(line_, "die Breite muss eine Zahl von " + std::to_string(help::kMinWidth) + " bis " +
                         std::to_string(help::kMaxWidth) + " sein (das Fenster ist 5 Spalten breiter und muss"
                         " in 80 Spalten passen)");
    }
    if (digits && width > 0) width_ = width;
}

// EndTopic first trims the previous topic's trailing blank lines. The name is normalised, so names
// that differ only in case count as the same (see CheckNames).
void Compiler::StartTopic(std::u32string_view name) {
    EndTopic();
    SourceTopic topic;
    topic.nameLine = line_;
    topic.name = LiteralBytes(name, Place::Literal);
    help::NormaliseName(topic.name);
    topics_.push_back(std::move(topic));
    // Said once, at the topic that first goes beyond the limit.
    const auto count = static_cast<std::int64_t>(topics_.size());
    // Reported only when the count steps over the limit: the previous count fits and this one does
    // not, so three topics too many give one error, not three.
    if (!help::TopicCountFits(count) && help::TopicCountFits(count - 1)) {
        Error(line_, "mehr als " + std::to_string(help::kMaxTopics) + " Themen");
    }
}

// A title is accepted only while the current topic has no title and no lines yet. A blank line
// counts as a line, so a blank line between @Thema and @Titel makes the title an error.
void Compiler::ReadTitle(std::u32string_view title) {
    if (topics_.empty() || topics_.back().titled || !topics_.back().lines.empty()) {
        Error(line_, "@Titel gehört direkt unter sein @Thema");
        return;
    }
    SourceTopic& topic = topics_.back();
    topic.titled = true;
    topic.titleLine = line_;
    topic.title = LiteralBytes(title, Place::Literal);
}

// Trailing blanks are dropped first, and a final backslash protects them: "a  \" keeps "a  ",
// since that backslash adds nothing. blank is taken after the trimming, so a line of only blanks
// is blank, while a line holding just "\" is an empty line that is not blank and survives at the
// end of a topic.
void Compiler::ReadTextLine(std::u32string_view text) {
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    SourceLine out;
    out.line = line_;
    out.blank = text.empty();
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (c == '\\') {
            if (i + 1 < text.size() && IsEscapable(text[i + 1])) {
                // The escaped character is appended as its own byte, directly, without passing
                // through Append.
                out.bytes += static_cast<char>(text[i + 1]);
            } else if (i + 1 < text.size()) {
                Error(line_, "unbekannte Maskierung " + Quoted(text.substr(i, 2)) +
                                 ": nach \\ steht eines von \\ * [ ] | # @ (für einen Backslash \\\\)");
            }
            // After an unknown escape, the character after the backslash is skipped as well, once
            // the error has been reported.
            i += 2;  // a \ at the very end keeps the blanks before it and adds nothing
        } else if (c == '*') {
            out.bytes += static_cast<char>(help::kMarkerByte);
            ++i;
        } else if (c == '[') {
            // ReadLink returns the position after the link's ']', or the end of the line when the
            // ']' is missing.
            i = ReadLink(text, i, out);
        } else {
            Append(c, Place::Text, out.bytes);
            ++i;
        }
    }
    topics_.back().lines.push_back(std::move(out));
}

// A link from `open` (its '['); returns the position after its ']'.
std::size_t Compiler::ReadLink(std::u32string_view text, std::size_t open, SourceLine& out) {
    std::string linkText;
    std::u32string target;
    bool bar = false;
    std::size_t i = open + 1;
    for (; i < text.size() && text[i] != ']'; ++i) {
        char32_t c = text[i];
        if (c == '\\' && i + 1 < text.size() && IsEscapable(text[i + 1])) {
            c = text[++i];
        } else if (c == '\\') {
            Error(line_, "unbekannte Maskierung im Link: nach \\ steht eines von \\ * [ ] | # @");
            ++i;
            continue;
        } else if (c == '|' && !bar) {
            bar = true;
            continue;
        }
        if (bar) {
            target += c;
        } else {
            Append(c, Place::LinkText, linkText);
        }
    }
    if (i >= text.size()) {
        Error(line_, "dem Link fehlt die schließende ]");
        // An unclosed link takes the rest of the line, and nothing is appended for it.
        return text.size();
    }
    if (!bar && linkText.empty()) {
        Error(line_, "leerer Link []: schreiben Sie [Text], [Text|Thema] oder [Text|] für den Index");
        return i + 1;
    }
    PendingLink link;
    link.line = line_;
    while (!target.empty() && IsBlank(target.front())) target.erase(0, 1);
    // Without a '|', the target is the link text's code page 437 bytes, normalised the same way as
    // topic names, so "[hilfe]" finds a topic named "Hilfe".
    link.target = bar ? LiteralBytes(target, Place::Literal) : linkText;
    help::NormaliseName(link.target);
    // The record is built with target 0 and the link text cut to kLengthByteLimit bytes. Its last
    // two bytes are taken as the target slot, which ResolveLinks overwrites.
    out.bytes += LinkRecord(linkText.substr(0, kLengthByteLimit), 0);
    link.targetAt = out.bytes.size() - 2;
    out.pending.push_back(std::move(link));
    // A link is counted for the page check even if its target later turns out not to exist.
    ++out.links;
    return i + 1;
}

// Only lines marked blank are removed, so a line holding a lone backslash survives at the end of a
// topic.
void Compiler::EndTopic() {
    if (topics_.empty()) return;
    std::vector<SourceLine>& lines = topics_.back().lines;
    while (!lines.empty() && lines.back().blank) lines.pop_back();
}

// Placed at the last source line, because the shortage shows only at the end of the source.
void Compiler::CheckTopicCount(int lastLine) {
    if (topics_.size() < static_cast<std::size_t>(help::kMinTopics)) {
        Error(lastLine, "es braucht mindestens 2 Themen (Thema 0 ist der Index, Thema 1 das Ausweichthema), hier"
                        " sind es " + std::to_string(topics_.size()));
    }
}

// firstLine maps each normalised name to the line of its first topic, so every later topic with
// the same name gets an error pointing back to it. A nameless index also enters the map under the
// empty name, so a nameless topic 3 gets both a duplicate error naming the index's line and the
// nameless warning.
void Compiler::CheckNames() {
    const help::Limits limits = help::LimitsFor(width_);
    std::map<std::string, int> firstLine;
    for (std::size_t t = 0; t < topics_.size(); ++t) {
        const SourceTopic& topic = topics_[t];
        if (topic.name.size() > static_cast<std::size_t>(limits.nameBytes)) {
            Error(topic.nameLine, "der Name hat " + std::to_string(topic.name.size()) + " Bytes, erlaubt sind "
                                  "höchstens " + std::to_string(limits.nameBytes));
        }
        // The fallback topic only says that a topic is missing: like the index it is shown by its number,
        // and without a name no search ever ends on it.
        const bool namelessFallback = t == static_cast<std::size_t>(help::kFallbackTopic) && topic.name.empty();
        if (!namelessFallback) {
            auto [it, isNew] = firstLine.emplace(topic.name, topic.nameLine);
            if (!isNew) {
                Error(topic.nameLine, "den Namen " + QuotedBytes(topic.name) + " hat schon das Thema in Zeile " +
                                          std::to_string(it->second) + " (groß und klein gilt gleich)");
            }
        }
        // The warning quotes only the first byte of the name.
        if (t == static_cast<std::size_t>(help::kIndexTopic) && !topic.name.empty()) {
            Warning(topic.nameLine, "Thema 0, der Index, sollte keinen Namen haben: die Suche nimmt einen "
                                    "Treffer auf Thema 0 als keinen Treffer, so findet sie nichts, was mit " +
                                        QuotedBytes(topic.name.substr(0, 1)) + " beginnt");
        } else if (t != static_cast<std::size_t>(help::kIndexTopic) && !namelessFallback && topic.name.empty()) {
            Warning(topic.nameLine, "Thema " + std::to_string(t) +
                                        " hat keinen Namen: die Suche findet es nie, und kein Link kann es nennen");
        }
    }
}

// The line-count error points at the first line over the limit: with a limit of 3 lines, a topic
// of 5 lines is reported at the source line of its fourth. The byte and column checks are skipped
// when no width was taken, since Run has already reported that.
void Compiler::CheckTopic(const SourceTopic& topic) {
    const help::Limits limits = help::LimitsFor(width_);
    if (topic.lines.size() > static_cast<std::size_t>(limits.lines)) {
        Error(topic.lines[static_cast<std::size_t>(limits.lines)].line,
              "das Thema hat " + std::to_string(topic.lines.size()) + " Zeilen, erlaubt sind höchstens " +
                  std::to_string(limits.lines));
    }
    CheckLinksPerPage(topic);
    if (width_ == 0) return;
    const int titleLine = topic.titled ? topic.titleLine : topic.nameLine;
    const std::size_t byteLimit = static_cast<std::size_t>(limits.textBytes);
    if (topic.title.size() > byteLimit) {
        Error(titleLine, "der Titel hat " + std::to_string(topic.title.size()) + " Bytes, erlaubt sind "
                         "höchstens " + std::to_string(byteLimit) + " (Breite + 20)");
    }
    const int titleColumns = help::TitleWidth(topic.title);
    if (titleColumns > limits.titleColumns) {
        Error(titleLine, "der Titel ist " + std::to_string(titleColumns) + " Spalten breit, erlaubt sind "
                         "höchstens " + std::to_string(limits.titleColumns) + " (Breite + 1)");
    }
    for (const SourceLine& line : topic.lines) {
        if (line.bytes.size() > byteLimit) {
            Error(line.line, "die Zeile braucht " + std::to_string(line.bytes.size()) + " Bytes, erlaubt sind "
                             "höchstens " + std::to_string(byteLimit) +
                                 " (Breite + 20; ein Link braucht 4 Bytes mehr als sein Text)");
        }
        if (line.bytes.size() > kLengthByteLimit) continue;  // its links could not even be measured
        const int columns = help::DisplayWidth(line.bytes);
        if (columns > limits.lineColumns) {
            Error(line.line, "die Zeile ist " + std::to_string(columns) + " Spalten breit, erlaubt sind "
                             "höchstens " + std::to_string(limits.lineColumns) +
                                 " (die Breite; ein Link nimmt 2 Spalten mehr als sein Text, * eine)");
        }
    }
}

// At most 166 links on any 11 consecutive lines: the viewer's link table holds one page of them. Each run of
// overfull pages is reported once, at the line that first makes a page overfull.
void Compiler::CheckLinksPerPage(const SourceTopic& topic) {
    // help::PageLinks gives the number of links in the window that ends at the line just added.
    const int most = help::LimitsFor(width_).linksPerPage;
    help::PageLinks page;
    bool overfull = false;
    for (const SourceLine& line : topic.lines) {
        const int onPage = page.Add(line.links);
        if (onPage > most && !overfull) {
            Error(line.line, std::to_string(onPage) + " Links auf " + std::to_string(help::kPageHeight) +
                                 " aufeinanderfolgenden Zeilen, erlaubt sind höchstens " + std::to_string(most));
        }
        // overfull remembers whether the previous window was already over the limit, and it resets
        // once a window drops back: with a limit of 166, windows of 170, 171, 150 and 170 give
        // errors at the first and the fourth.
        overfull = onPage > most;
    }
}

// Only the first kMaxTopics topics get numbers, so every written number stays within the limit;
// emplace keeps the first of several topics with the same name. An unresolved link keeps 0 in its
// slot, but its error stops the layout.
void Compiler::ResolveLinks() {
    std::map<std::string, std::uint16_t> numbers;
    for (std::size_t t = 0; t < topics_.size() && t < static_cast<std::size_t>(help::kMaxTopics); ++t) {
        numbers.emplace(topics_[t].name, static_cast<std::uint16_t>(t));
    }
    for (SourceTopic& topic : topics_) {
        for (SourceLine& line : topic.lines) {
            for (const PendingLink& link : line.pending) {
                std::uint16_t target = help::kIndexTopic;
                if (!link.target.empty()) {
                    auto found = numbers.find(link.target);
                    if (found == numbers.end()) {
                        Error(link.line, "das Linkziel " + QuotedBytes(link.target) + " gibt es nicht (kein @Thema"
                                         " hat diesen Namen)");
                        continue;
                    }
                    target = found->second;
                }
                std::string number;
                // The two little-endian bytes replace the placeholder: topic 258 becomes bytes
                // 0x02, 0x01.
                sys::PutLittleEndian(number, target, 2);
                line.bytes.replace(link.targetAt, number.size(), number);
            }
        }
    }
}

}  // namespace

// Each call uses a new Compiler, so no state carries over between sources.
Compilation Compile(std::string_view source) { return Compiler().Run(source); }

// Gives "hilfe.txt:12: Warnung: ..." for a warning; an error has no prefix.
std::string FormatDiagnostic(const std::string& file, const Diagnostic& diagnostic) {
    return file + ":" + std::to_string(diagnostic.line) + ": " + (diagnostic.warning ? "Warnung: " : "") +
           diagnostic.message;
}

}  // namespace helpc
