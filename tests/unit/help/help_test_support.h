// Help files for the reader tests, laid out by the compiler's layout from a content given byte by byte,
// written to a temporary folder and opened.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/help_file.h"
#include "helpc/helpc.h"
#include "test_files.h"

namespace help_test {

// A small file of the compiler's layout: the index, the fallback topic and the topics given.
inline helpc::HelpImage SmallImage(int width, std::vector<helpc::TopicImage> more = {}) {
    helpc::HelpImage image{width, {{"", "Inhalt", {"Index"}}, {"FEHLT", "Fehlt", {}}}};
    for (helpc::TopicImage& topic : more) image.topics.push_back(std::move(topic));
    return image;
}

struct HelpFileTest : ::testing::Test {
    testfiles::TempDir dir{"sulvara-help"};
    help::HelpFile file;

    std::string PathOf(const std::string& name = "sulvara.qxh") const { return dir / name; }

    // Writes the bytes and opens them; the reader's status.
    int OpenBytes(const std::string& bytes) {
        testfiles::WriteBytes(PathOf(), bytes);
        return help::OpenHelpFile(PathOf(), file);
    }
    int Open(const helpc::HelpImage& image) { return OpenBytes(helpc::LayOutHelpFile(image)); }

    help::Topic OpenTopicNumber(int number) {
        help::DirectoryEntry entry;
        EXPECT_TRUE(help::ReadDirectoryEntry(file, number, entry)) << "topic " << number;
        help::Topic topic;
        help::OpenTopic(file, entry, topic);
        return topic;
    }

    // Every line of the topic from line `first` on, as the reader yields them.
    std::vector<std::string> LinesFrom(const help::Topic& topic, int first = 0) {
        std::vector<std::string> lines;
        help::LineCursor cursor = help::StartLines(file, topic, first);
        help::Line line;
        while (help::NextLine(file, cursor, line)) lines.emplace_back(line.Bytes());
        return lines;
    }
};

}  // namespace help_test
