// Fuzz target for the Help file reader: every operation on fuzzed bytes (open, the directory, lookups exact
// and by prefix, topics, lines and their elements). The input is the file after its signature (W, the last
// topic number, then directory and topics), so that the fuzzer gets past the signature; an input that
// starts with byte 0 is taken as a whole file, signature included. Whatever the bytes, the reader stays
// within its limits. (The decompiler's round trip has a target of its own: it is slower by far.)
#include <cstdint>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "fuzz_support.h"

namespace {

constexpr int kTopicsLookedAt = 24;

void CheckLine(const help::HelpFile& file, const help::Line& line) {
    fuzz::Check(line.length >= 0 && line.length <= file.width + help::kLineSlack && line.length <= line.storedLength,
          "a line is clipped to W + 20 bytes");
    for (int limit : {file.width, help::kNoLimit}) {
        help::ElementReader reader(line.Bytes(), limit);
        help::Element element;
        int column = 0;
        while (reader.Next(element)) {
            fuzz::Check(element.column == column && element.width >= 1, "elements follow each other");
            fuzz::Check(element.column + element.width <= limit, "no element reaches past the limit");
            fuzz::Check(element.kind != help::ElementKind::Link || element.text.size() + 1 <= static_cast<std::size_t>(element.width),
                  "a link's text fits its columns");
            column = element.column + element.width;
        }
        if (limit == help::kNoLimit) fuzz::Check(column == help::DisplayWidth(line.Bytes()), "the width is the elements'");
    }
}

void ReadTopic(help::HelpFile& file, const help::DirectoryEntry& entry) {
    help::Topic topic;
    help::OpenTopic(file, entry, topic);
    fuzz::Check(topic.lineCount <= entry.lineCount && entry.lineCount <= help::kMaxLines, "at most 249 lines");
    fuzz::Check(topic.titleLength <= file.width + help::kLineSlack, "a title is clipped to W + 20 bytes");
    help::TitleWidth(topic.Title());
    // Every line once from the start, then from the middle on: the same lines again.
    std::vector<std::string> lines;
    help::LineCursor cursor = help::StartLines(file, topic, 0);
    for (help::Line line; help::NextLine(file, cursor, line);) {
        CheckLine(file, line);
        lines.emplace_back(line.Bytes());
    }
    fuzz::Check(lines.size() <= static_cast<std::size_t>(topic.lineCount), "no line past the topic's last");
    const int middle = topic.lineCount / 2;
    cursor = help::StartLines(file, topic, middle);
    std::size_t i = static_cast<std::size_t>(middle);
    for (help::Line line; help::NextLine(file, cursor, line); ++i)
        fuzz::Check(i < lines.size() && line.Bytes() == lines[i], "a line read from the middle on is the same");
}

void ReadEverything(help::HelpFile& file) {
    help::DirectoryCursor cursor = help::StartDirectory(file);
    help::DirectoryEntry entry;
    int topics = 0;
    while (topics < kTopicsLookedAt && help::NextEntry(file, cursor, entry)) {
        fuzz::Check(entry.topic == topics && entry.nameLength <= help::kMaxNameLength, "entries in order, names clipped");
        ReadTopic(file, entry);
        std::string name(entry.Name());
        std::string normalised = name;
        help::NormaliseName(normalised);
        const int exact = help::FindTopic(file, name, help::Match::Exact);
        // A name stored as the lookup normalises it is found, at its first entry.
        if (normalised == entry.Name() && entry.nameLength == entry.storedNameLength)
            fuzz::Check(exact >= 0 && exact <= entry.topic, "a lookup takes the first match");
        std::string prefix = name.substr(0, 2);
        help::FindTopic(file, prefix, help::Match::Prefix);
        ++topics;
    }
    help::DirectoryEntry last;
    help::ReadDirectoryEntry(file, file.topicCount - 1, last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    help::HelpFile file;
    std::string bytes;
    if (!fuzz::OpenFuzzedHelpFile(data, size, file, bytes)) return 0;
    fuzz::Check(file.width >= help::kMinWidth && file.width <= help::kMaxWidth && file.topicCount >= help::kMinTopics,
          "an open file fits the window");
    ReadEverything(file);
    return 0;
}
