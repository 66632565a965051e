// A Help file back into help source, read with the reader of the help system. Every file the reader can show
// gets a source: what it shows, as near as the source can say it. Whatever the source cannot say so that it
// compiles to the very same bytes (a layout the compiler never writes, a name not normalised, a broken limit,
// a link that leads nowhere) is reported, each difference once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "helpc/helpc.h"
#include "helpc/source_text.h"
#include "sys/sys.h"

namespace helpc {

namespace {

constexpr char kBlankByte = ' ';
constexpr char kTabChar = '\t';
constexpr char kLinkTextTab = '\t';  // byte 0x09 in a link's text: the character ○ there

bool IsBlankByte(char c) { return c == kBlankByte || c == kTabChar; }

// One code page 437 byte as source text: a TAB as itself, every other byte as the character it shows.
std::string SourceChar(char byte) {
    if (byte == kTabChar) return "\t";
    return sys::Cp437ToUtf8(std::string_view(&byte, 1), false);
}

std::string SourceText(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += SourceChar(c);
    return out;
}

// Link text and link targets: \ | ] escaped, everything else as it shows; in link text byte 0x09 is the
// character ○, which the source writes as it is (a TAB there is a mistake).
std::string LinkSourceText(std::string_view bytes, bool linkText) {
    std::string out;
    for (char c : bytes) {
        if (c == '\\' || c == '|' || c == ']') out += '\\';
        out += linkText && c == kLinkTextTab ? EncodeUtf8(std::u32string(1, kTabPicture)) : SourceChar(c);
    }
    return out;
}

// The name the compiler stores for a topic whose stored name the source writes as it shows: byte 0 shows
// as a blank, and the blanks around the name go.
std::string CompiledName(std::string_view stored) {
    std::string name(stored);
    for (char& c : name) c = c == '\0' ? kBlankByte : c;
    const std::size_t first = name.find_first_not_of(" \t");
    name = first == std::string::npos ? "" : name.substr(first);
    while (!name.empty() && IsBlankByte(name.back())) name.pop_back();
    help::NormaliseName(name);
    return name;
}

class Decompiler {
public:
    Decompiler(help::HelpFile& file, std::string bytes) : file_(file), bytes_(std::move(bytes)) {}
    Decompilation Run();

private:
    void Problem(std::string text) { result_.problems.push_back(std::move(text)); }
    std::string TopicLabel(int t) const;
    void ReadDirectory();
    void CheckName(const help::DirectoryEntry& entry);
    void WriteTopic(const help::DirectoryEntry& entry, std::int64_t& expectedOffset);
    void WriteTitle(const std::string& label, const help::Topic& topic);
    std::string LineSource(const std::string& where, std::string_view bytes, int& links);
    std::string LinkSource(const std::string& where, const help::Element& link);
    std::string Target(const std::string& where, const help::Element& link);
    std::string UnusedName(std::string name) const;
    // A title can be written when the compiler, which takes it literally and drops the blanks around it,
    // gives it back: no byte 0 and no blank or TAB at either end.
    bool Expressible(std::string_view bytes) const;

    help::HelpFile& file_;
    const std::string bytes_;  // the whole file
    Decompilation result_;
    std::vector<help::DirectoryEntry> entries_;
    std::vector<std::string> compiledNames_;        // by topic
    std::map<std::string, int> topicsByName_;       // compiled name: the first topic that has it
    std::int64_t furthestEnd_ = 0;                   // the end of the block that ends last
    bool layoutSaid_ = false;
};

std::string Decompiler::TopicLabel(int t) const {
    std::string label = "Thema " + std::to_string(t);
    if (t < static_cast<int>(entries_.size()) && entries_[static_cast<std::size_t>(t)].nameLength > 0) {
        label += " (" + sys::Cp437ToUtf8(entries_[static_cast<std::size_t>(t)].Name(), false) + ")";
    }
    return label;
}

bool Decompiler::Expressible(std::string_view bytes) const {
    return bytes.find('\0') == std::string_view::npos &&
           (bytes.empty() || (!IsBlankByte(bytes.front()) && !IsBlankByte(bytes.back())));
}

Decompilation Decompiler::Run() {
    ReadDirectory();
    std::string& out = result_.source;
    out = "# Hilfequelle, aus der Hilfedatei zurückgewonnen mit sulvara-helpc --decompile.\n";
    out += "# Die Schreibweise beschreibt die Handbuchseite sulvara-helpc(1).\n\n";
    out += "@Breite " + std::to_string(file_.width) + "\n";
    for (const help::DirectoryEntry& entry : entries_) CheckName(entry);
    const std::int64_t directoryEnd = entries_.empty() ? help::kHeaderSize : entries_.back().end;
    std::int64_t expectedOffset = directoryEnd;
    furthestEnd_ = directoryEnd;
    for (const help::DirectoryEntry& entry : entries_) WriteTopic(entry, expectedOffset);
    if (static_cast<std::int64_t>(bytes_.size()) > furthestEnd_) {
        Problem("nach dem letzten Thema folgen noch " + std::to_string(static_cast<std::int64_t>(bytes_.size()) - furthestEnd_) +
                " Bytes, die kein Thema nutzt");
    }

    // The last word: does the source give these very bytes again?
    const Compilation again = Compile(result_.source);
    if (!again.ok()) {
        for (const Diagnostic& d : again.diagnostics) {
            if (d.warning) continue;
            Problem("die Quelle lässt sich so nicht übersetzen, zuerst meldet der Compiler in ihrer Zeile " +
                    std::to_string(d.line) + ": " + d.message);
            break;
        }
    } else if (again.bytes != bytes_ && result_.problems.empty()) {
        Problem("die Quelle ergäbe nicht dieselben Bytes");
    }
    if (!result_.problems.empty()) result_.status = DecompileStatus::Inexpressible;
    return std::move(result_);
}

void Decompiler::ReadDirectory() {
    help::DirectoryCursor cursor = help::StartDirectory(file_);
    help::DirectoryEntry entry;
    while (help::NextEntry(file_, cursor, entry)) entries_.push_back(entry);
    if (static_cast<int>(entries_.size()) < file_.topicCount) {
        Problem("die Datei endet im Verzeichnis, nach " + std::to_string(entries_.size()) + " von " +
                std::to_string(file_.topicCount) + " Einträgen: die Quelle hat nur diese Themen");
    }
    for (const help::DirectoryEntry& e : entries_) {
        compiledNames_.push_back(CompiledName(e.Name()));
        if (!compiledNames_.back().empty()) topicsByName_.emplace(compiledNames_.back(), e.topic);
    }
}

void Decompiler::CheckName(const help::DirectoryEntry& entry) {
    const std::string label = TopicLabel(entry.topic);
    const int most = help::LimitsFor(file_.width).nameBytes;
    if (entry.storedNameLength > most) {
        Problem(label + ": der Name hat " + std::to_string(entry.storedNameLength) + " Bytes, mehr als " +
                std::to_string(most) + ": die Quelle hat die ersten " + std::to_string(most) + ", wie die Suche");
    }
    std::string normalised(entry.Name());
    help::NormaliseName(normalised);
    if (normalised != entry.Name()) {
        Problem(label + ": der Name ist nicht in Großbuchstaben gespeichert (so findet ihn keine Suche)");
    }
    if (entry.Name().find('\0') != std::string_view::npos ||
        (!entry.Name().empty() && IsBlankByte(entry.Name().front()))) {
        Problem(label + ": der Name beginnt mit einem Leerzeichen oder enthält Byte 0");
    }
    const std::string& name = compiledNames_[static_cast<std::size_t>(entry.topic)];
    // A nameless fallback topic beside the nameless index is what the compiler writes.
    if (name.empty()) return;
    const int first = topicsByName_.at(name);
    if (first != entry.topic) Problem(label + ": denselben Namen hat schon Thema " + std::to_string(first));
}

void Decompiler::WriteTopic(const help::DirectoryEntry& entry, std::int64_t& expectedOffset) {
    const std::string label = TopicLabel(entry.topic);
    // Said once, at the first block out of place: a file laid out otherwise has many.
    if (entry.offset != expectedOffset && !layoutSaid_) {
        Problem(label + ": der Block steht nicht direkt hinter dem vorigen (die Blöcke stehen nicht in"
                        " Themenfolge, mit Lücken oder teilen sich Bytes); die Quelle ergibt dieselben Themen in"
                        " Themenfolge");
        layoutSaid_ = true;
    }
    const help::Limits limits = help::LimitsFor(file_.width);
    if (entry.storedLineCount > limits.lines) {
        Problem(label + ": " + std::to_string(entry.storedLineCount) + " Zeilen, mehr als " +
                std::to_string(limits.lines) + ": die Quelle hat die ersten " + std::to_string(limits.lines));
    }
    help::Topic topic;
    help::OpenTopic(file_, entry, topic);
    if (topic.cutShort) Problem(label + ": die Datei endet in diesem Thema: die Quelle hat, was da ist");
    expectedOffset = static_cast<std::int64_t>(entry.offset) + topic.lineOffsets[static_cast<std::size_t>(topic.lineCount)];
    furthestEnd_ = std::max(furthestEnd_, expectedOffset);

    std::string& out = result_.source;
    out += "\n@Thema" + (entry.nameLength > 0 ? " " + SourceText(entry.Name()) : "") + "\n";
    WriteTitle(label, topic);

    std::vector<std::string> lines;
    help::PageLinks page;
    bool overfull = false;
    help::LineCursor cursor = help::StartLines(file_, topic, 0);
    help::Line line;
    int lastNonEmpty = -1;
    for (int i = 0; help::NextLine(file_, cursor, line); ++i) {
        const std::string where = label + ", Zeile " + std::to_string(i + 1) + ": ";
        if (line.storedLength > limits.textBytes) {
            Problem(where + std::to_string(line.storedLength) + " Bytes, mehr als Breite + 20: die Quelle hat die"
                            " ersten " + std::to_string(limits.textBytes));
        } else if (help::DisplayWidth(line.Bytes()) > limits.lineColumns) {
            Problem(where + "breiter als " + std::to_string(limits.lineColumns) + " Spalten");
        }
        int links = 0;
        lines.push_back(LineSource(where, line.Bytes(), links));
        if (page.Add(links) > limits.linksPerPage && !overfull) {
            Problem(where + "mehr als " + std::to_string(limits.linksPerPage) + " Links auf " +
                    std::to_string(help::kPageHeight) + " Zeilen");
            overfull = true;
        }
        if (line.length > 0) lastNonEmpty = i;
    }
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        // Blank lines at the end of a topic would be left out: a lone \ keeps them.
        out += lines[static_cast<std::size_t>(i)] + (i > lastNonEmpty ? "\\" : "") + "\n";
    }
}

void Decompiler::WriteTitle(const std::string& label, const help::Topic& topic) {
    const help::Limits limits = help::LimitsFor(file_.width);
    if (topic.storedTitleLength > limits.textBytes || help::TitleWidth(topic.Title()) > limits.titleColumns) {
        Problem(label + ": der Titel ist zu lang für die Breite " + std::to_string(file_.width));
    }
    if (!Expressible(topic.Title())) {
        Problem(label + ": der Titel beginnt oder endet mit einem Leerzeichen oder enthält Byte 0");
    }
    std::string& out = result_.source;
    out += "@Titel";
    if (topic.titleLength > 0) out += ' ' + SourceText(topic.Title());
    out += "\n";
}

std::string Decompiler::LineSource(const std::string& where, std::string_view bytes, int& links) {
    std::string out;
    help::ElementReader reader(bytes);
    help::Element element;
    bool endsBlank = false;
    while (reader.Next(element)) {
        endsBlank = element.kind == help::ElementKind::Tab ||
                    (element.kind == help::ElementKind::Character && element.character == kBlankByte);
        switch (element.kind) {
            case help::ElementKind::Marker:
                out += '*';
                break;
            case help::ElementKind::Tab:
                out += '\t';
                break;
            case help::ElementKind::Link:
                out += LinkSource(where, element);
                ++links;
                break;
            case help::ElementKind::Character: {
                const char c = static_cast<char>(element.character);
                const bool lineStart = element.column == 0;
                if (c == '\\' || c == '*' || c == '[' || (lineStart && (c == '#' || c == '@'))) out += '\\';
                out += SourceChar(c);
                break;
            }
        }
    }
    if (endsBlank) out += '\\';  // trailing blanks would be dropped without it
    return out;
}

std::string Decompiler::LinkSource(const std::string& where, const help::Element& link) {
    if (link.text.find('\0') != std::string_view::npos) {
        Problem(where + "ein Linktext enthält Byte 0: die Quelle hat dort ein Leerzeichen");
    }
    const std::string text = LinkSourceText(link.text, true);
    if (link.complete && link.target == help::kIndexTopic) return "[" + text + "|]";
    const std::string target = Target(where, link);
    if (!link.text.empty() && LinkTextAsName(link.text) == target) return "[" + text + "]";
    return "[" + text + "|" + LinkSourceText(target, false) + "]";
}

// The name by which the source leads a link to its topic. A link that no name leads to the same topic gets
// a name that no topic has, which the compiler reports until the author chooses the target.
std::string Decompiler::Target(const std::string& where, const help::Element& link) {
    if (!link.complete) {
        Problem(where + "ein Link reicht über das Zeilenende und führt nirgendwohin");
        return UnusedName("KEIN ZIEL");
    }
    const std::string placeholder = UnusedName("THEMA " + std::to_string(link.target));
    if (link.target >= entries_.size()) {
        Problem(where + "ein Link zeigt auf Thema " + std::to_string(link.target) + ", das es nicht gibt");
        return placeholder;
    }
    const std::string& name = compiledNames_[link.target];
    if (name.empty()) {
        Problem(where + "ein Link zeigt auf Thema " + std::to_string(link.target) + ", das keinen Namen hat");
        return placeholder;
    }
    if (topicsByName_.at(name) != link.target) {
        Problem(where + "ein Link zeigt auf Thema " + std::to_string(link.target) + ", dessen Name schon Thema " +
                std::to_string(topicsByName_.at(name)) + " gehört");
        return placeholder;
    }
    return name;
}

std::string Decompiler::UnusedName(std::string name) const {
    while (topicsByName_.count(name) != 0) name += '?';
    return name;
}

}  // namespace

Decompilation Decompile(const std::string& helpFilePath) {
    Decompilation result;
    // The reader takes a folder or a pipe for a file that is not a help file; they are said as they are.
    std::string bytes;
    // A pipe is opened without waiting for a writer.
    const int fd = sys::Uninterrupted([&] { return open(helpFilePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    struct stat st {};
    int err = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (err == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) err = ESPIPE;
    help::HelpFile file;
    int status = help::kStatusCannotOpen;
    if (err == 0) {
        status = help::OpenHelpFile(helpFilePath, file, &result.error);
        // Only a help file is read whole: it is no endless device.
        if (status == help::kStatusShown) err = sys::ReadAll(fd, bytes);
    }
    if (fd >= 0) close(fd);
    if (err != 0) result.error = {err, sys::Doing::OpenHelpFile, helpFilePath};
    if (err != 0 || status == help::kStatusCannotOpen) {
        result.status = DecompileStatus::CannotOpen;
        return result;
    }
    if (status == help::kStatusNotHelpFile) {
        result.status = DecompileStatus::NotHelpFile;
        result.problems.push_back("keine Hilfedatei: die Kennung fehlt, oder die Breite liegt nicht zwischen " +
                                  std::to_string(help::kMinWidth) + " und " + std::to_string(help::kMaxWidth) +
                                  ", oder es sind weniger als 2 Themen");
        return result;
    }
    return Decompiler(file, std::move(bytes)).Run();
}

}  // namespace helpc
