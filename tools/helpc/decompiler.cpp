// A Help file back into help source, read with the reader of the help system. Only a file that the
// compiler could have written has a source: everything else is reported, never written half right.
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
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

// Link text and link targets: \ | ] escaped, everything else as it shows.
std::string LinkSourceText(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\\' || c == '|' || c == ']') out += '\\';
        out += SourceChar(c);
    }
    return out;
}

// A file that cannot be read gives an empty string, so the round-trip comparison in Run fails and
// is reported.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps a reference to the opened HelpFile for the whole run. entries_ holds the full directory,
// read ahead because a link's target number is turned into that topic's name; topicsByName_ finds
// duplicate names.
class Decompiler {
public:
    explicit Decompiler(help::HelpFile& file) : file_(file) {}
    Decompilation Run(const std::string& path);

private:
    void Problem(std::string text) { result_.problems.push_back(std::move(text)); }
    std::string TopicLabel(int t) const;
    bool ReadDirectory();
    void CheckName(const help::DirectoryEntry& entry);
    void WriteTopic(const help::DirectoryEntry& entry, std::int64_t& expectedOffset);
    std::string LineSource(const help::DirectoryEntry& entry, int lineNumber, std::string_view bytes, int& links);
    std::string LinkSource(const help::DirectoryEntry& entry, int lineNumber, const help::Element& link);
    // A name or title can be written when the compiler, which takes it literally and drops the blanks
    // around it, gives it back: no byte 0 and no blank or TAB at either end.
    bool Expressible(std::string_view bytes) const;

    help::HelpFile& file_;
    Decompilation result_;
    std::vector<help::DirectoryEntry> entries_;
    std::map<std::string, int> topicsByName_;
};

// Gives, for example, "Thema 3 (Start)"; a topic beyond the entries read, or one without a name,
// gets only its number.
std::string Decompiler::TopicLabel(int t) const {
    std::string label = "Thema " + std::to_string(t);
    if (t < static_cast<int>(entries_.size()) && entries_[t].nameLength > 0) {
        label += " (" + sys::Cp437ToUtf8(entries_[t].Name(), false) + ")";
    }
    return label;
}

// An empty name or title counts as expressible: a bare "@Thema" or "@Titel" gives it back.
bool Decompiler::Expressible(std::string_view bytes) const {
    return bytes.find('\0') == std::string_view::npos &&
           (bytes.empty() || (!IsBlankByte(bytes.front()) && !IsBlankByte(bytes.back())));
}

Decompilation Decompiler::Run(const std::string& path) {
    if (!ReadDirectory()) {
        result_.status = DecompileStatus::Inexpressible;
        return std::move(result_);
    }
    std::string& out = result_.source;
    out = "# Hilfequelle, aus der Hilfedatei zurückgewonnen mit sulvara-helpc --decompile.\n";
    out += "# Die Schreibweise steht in help/README.md.\n\n";
    out += "@Breite " + std::to_string(file_.width) + "\n";
    // The first topic block is expected directly after the end of the last directory entry;
    // WriteTopic moves this on block by block.
    std::int64_t expectedOffset = entries_.back().end;
    for (const help::DirectoryEntry& entry : entries_) {
        CheckName(entry);
        WriteTopic(entry, expectedOffset);
    }
    struct stat st {};
    // Bytes past the last block could not come from any source; if fstat fails, this check is
    // skipped.
    if (fstat(file_.fd, &st) == 0 && st.st_size > expectedOffset) {
        Problem("nach dem letzten Thema folgen noch " + std::to_string(st.st_size - expectedOffset) + " Bytes");
    }
    // The round trip runs only when nothing else has been found, as the final proof.
    if (result_.problems.empty()) {
        // The last word: the source must give these very bytes again.
        const Compilation again = Compile(result_.source);
        if (!again.ok() || again.bytes != ReadWholeFile(path)) {
            Problem("die Quelle ergäbe nicht dieselben Bytes");
        }
    }
    if (!result_.problems.empty()) {
        result_.status = DecompileStatus::Inexpressible;
        // The source is cleared, so a source that is only half right is never handed out.
        result_.source.clear();
    }
    return std::move(result_);
}

bool Decompiler::ReadDirectory() {
    help::DirectoryCursor cursor = help::StartDirectory(file_);
    help::DirectoryEntry entry;
    while (help::NextEntry(file_, cursor, entry)) entries_.push_back(entry);
    // Fewer entries than the header's topicCount means that the file ends inside the directory;
    // nothing more is tried then.
    if (static_cast<int>(entries_.size()) < file_.topicCount) {
        Problem("die Datei endet im Verzeichnis, nach " + std::to_string(entries_.size()) + " von " +
                std::to_string(file_.topicCount) + " Einträgen");
        return false;
    }
    return true;
}

// A stored name longer than the width allows could not be compiled, so the name's other checks are
// skipped. The compiler stores normalised names, so a name that changes under NormaliseName cannot
// have come from it.
void Decompiler::CheckName(const help::DirectoryEntry& entry) {
    const std::string label = TopicLabel(entry.topic);
    const int most = help::LimitsFor(file_.width).nameBytes;
    if (entry.storedNameLength > most) {
        Problem(label + ": der Name hat " + std::to_string(entry.storedNameLength) + " Bytes, mehr als " +
                std::to_string(most));
        return;
    }
    std::string normalised(entry.Name());
    help::NormaliseName(normalised);
    if (normalised != entry.Name()) {
        Problem(label + ": der Name ist nicht in Großbuchstaben gespeichert (so findet ihn keine Suche)");
    }
    if (!Expressible(entry.Name())) Problem(label + ": der Name beginnt mit einem Leerzeichen oder enthält Byte 0");
    // A nameless fallback topic beside the nameless index is what the compiler writes.
    if (entry.topic == help::kFallbackTopic && entry.Name().empty()) return;
    auto [first, isNew] = topicsByName_.emplace(entry.Name(), entry.topic);
    if (!isNew) Problem(label + ": denselben Namen hat schon Thema " + std::to_string(first->second));
}

// Each block must start where the previous one ended; expectedOffset then moves to the end of this
// block's last line, taken from lineOffsets[lineCount].
void Decompiler::WriteTopic(const help::DirectoryEntry& entry, std::int64_t& expectedOffset) {
    const std::string label = TopicLabel(entry.topic);
    if (entry.offset != expectedOffset) {
        Problem(label + ": der Block steht nicht direkt hinter dem vorigen (Blöcke nicht in Themenfolge"
                        " oder mit Lücken)");
    }
    const help::Limits limits = help::LimitsFor(file_.width);
    if (entry.storedLineCount > limits.lines) {
        Problem(label + ": " + std::to_string(entry.storedLineCount) + " Zeilen, mehr als " +
                std::to_string(limits.lines));
    }
    help::Topic topic;
    help::OpenTopic(file_, entry, topic);
    if (topic.cutShort) Problem(label + ": die Datei endet in diesem Thema");
    expectedOffset = static_cast<std::int64_t>(entry.offset) + topic.lineOffsets[topic.lineCount];

    const int width = file_.width;
    if (topic.storedTitleLength > limits.textBytes || help::TitleWidth(topic.Title()) > limits.titleColumns) {
        Problem(label + ": der Titel ist zu lang für die Breite " + std::to_string(width));
    }
    if (!Expressible(topic.Title())) {
        Problem(label + ": der Titel beginnt oder endet mit einem Leerzeichen oder enthält Byte 0");
    }

    std::string& out = result_.source;
    // An empty name is written as a bare "@Thema", which the compiler reads back as empty.
    out += "\n@Thema" + (entry.nameLength > 0 ? " " + SourceText(entry.Name()) : "") + "\n";
    out += "@Titel" + (topic.titleLength > 0 ? " " + SourceText(topic.Title()) : "") + "\n";

    std::vector<std::string> lines;
    std::vector<int> linksPerLine;
    help::LineCursor cursor = help::StartLines(file_, topic, 0);
    help::Line line;
    int lastNonEmpty = -1;
    // Lines are collected first and written afterwards, because lastNonEmpty is known only after
    // the last line.
    for (int i = 0; help::NextLine(file_, cursor, line); ++i) {
        if (line.storedLength > limits.textBytes) {
            Problem(label + ", Zeile " + std::to_string(i + 1) + ": " + std::to_string(line.storedLength) +
                    " Bytes, mehr als Breite + 20");
        } else if (help::DisplayWidth(line.Bytes()) > limits.lineColumns) {
            Problem(label + ", Zeile " + std::to_string(i + 1) + ": breiter als " + std::to_string(limits.lineColumns) +
                    " Spalten");
        }
        int links = 0;
        lines.push_back(LineSource(entry, i + 1, line.Bytes(), links));
        linksPerLine.push_back(links);
        if (line.length > 0) lastNonEmpty = i;
    }
    // The same sliding window as the compiler's check; one report is enough, so the loop stops
    // there.
    help::PageLinks page;
    for (int links : linksPerLine) {
        if (page.Add(links) > limits.linksPerPage) {
            Problem(label + ": mehr als " + std::to_string(limits.linksPerPage) + " Links auf " +
                    std::to_string(help::kPageHeight) + " Zeilen");
            break;
        }
    }
    // Lines "a", "" and "" with lastNonEmpty 0 are written as "a", "\" and "\"; the compiler reads
    // a lone backslash as an empty line that is not blank.
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        // Blank lines at the end of a topic would be left out: a lone \ keeps them.
        out += lines[i] + (i > lastNonEmpty ? "\\" : "") + "\n";
    }
}

// '\', '*' and '[' are escaped everywhere, '#' and '@' only in column 0, where ReadLine would take
// them as a comment or a directive; ']' and '|' are plain outside links. endsBlank looks only at
// the last element.
std::string Decompiler::LineSource(const help::DirectoryEntry& entry, int lineNumber, std::string_view bytes,
                                   int& links) {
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
                out += LinkSource(entry, lineNumber, element);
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

// A link that cannot be expressed returns empty text along with a problem, and that problem
// discards the whole source. The short form "[text]" is used only when the text normalises to the
// target's name, because only then does the compiler derive the same target; otherwise the name is
// written after '|'. A link to the index is written "[text|]".
std::string Decompiler::LinkSource(const help::DirectoryEntry& entry, int lineNumber, const help::Element& link) {
    const std::string where = TopicLabel(entry.topic) + ", Zeile " + std::to_string(lineNumber) + ": ";
    if (!link.complete) {
        Problem(where + "ein Link reicht über das Zeilenende");
        return {};
    }
    if (link.text.find('\0') != std::string_view::npos) Problem(where + "ein Linktext enthält Byte 0");
    const std::string text = LinkSourceText(link.text);
    if (link.target == help::kIndexTopic) return "[" + text + "|]";
    if (link.target >= file_.topicCount) {
        Problem(where + "ein Link zeigt auf Thema " + std::to_string(link.target) + ", das es nicht gibt");
        return {};
    }
    const std::string_view name = entries_[link.target].Name();
    if (name.empty()) {
        Problem(where + "ein Link zeigt auf Thema " + std::to_string(link.target) + ", das keinen Namen hat");
        return {};
    }
    std::string textAsName(link.text);
    help::NormaliseName(textAsName);
    if (!link.text.empty() && textAsName == name) return "[" + text + "]";
    return "[" + text + "|" + LinkSourceText(name) + "]";
}

}  // namespace

Decompilation Decompile(const std::string& helpFilePath) {
    help::HelpFile file;
    Decompilation result;
    const int status = help::OpenHelpFile(helpFilePath, file, &result.error);
    if (status == help::kStatusCannotOpen) {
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
    return Decompiler(file).Run(helpFilePath);
}

}  // namespace helpc
