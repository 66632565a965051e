// The Help file reader: signature and header, the directory and the lookup by name, topics and lines, and
// files that break the limits or end early.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "help_test_support.h"

namespace {

using help_test::HelpFileTest;
using help_test::SmallImage;

// Open builds a file from the image, opens it and returns the status; 0 is success.
TEST_F(HelpFileTest, OpensAHelpFileAndReadsItsHeader) {
    ASSERT_EQ(Open(SmallImage(60, {{"DRUCKEN", "Drucken", {"eins"}}})), 0);
    EXPECT_EQ(file.width, 60);
    // One topic was given and three are counted; the given topics are numbered from 2, as
    // DirectoryEntriesByTopicNumber shows.
    EXPECT_EQ(file.topicCount, 3);
    help::CloseHelpFile(file);
    // Closing leaves fd at -1.
    EXPECT_EQ(file.fd, -1);
}

TEST_F(HelpFileTest, EveryByteOfTheSignatureCounts) {
    const std::string bytes = helpc::LayOutHelpFile(SmallImage(60));
    for (std::size_t i = 0; i < help::kSignature.size(); ++i) {
        std::string changed = bytes;
        // XOR with 0x20 changes one bit of byte i, so each signature byte is checked on its own.
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        EXPECT_EQ(OpenBytes(changed), help::kStatusNotHelpFile) << "byte " << i;
        // A refused file is left closed.
        EXPECT_EQ(file.fd, -1);
    }
}

TEST_F(HelpFileTest, AFileTheWindowCannotShowIsRefusedLikeAForeignOne) {
    struct Case {
        int width;
        int topics;
        int status;
    };
    // Widths 37 and 75 open. 36 and 76 are refused like a foreign file, and so is an image cut
    // down to one topic.
    for (Case c : std::vector<Case>{{36, 2, help::kStatusNotHelpFile},
                                    {37, 2, 0},
                                    {75, 2, 0},
                                    {76, 2, help::kStatusNotHelpFile},
                                    {60, 1, help::kStatusNotHelpFile}}) {
        helpc::HelpImage image = SmallImage(c.width);
        image.topics.resize(static_cast<std::size_t>(c.topics));
        EXPECT_EQ(Open(image), c.status) << "W " << c.width << ", " << c.topics << " topics";
    }
    // The signature and one byte: too short for a header.
    EXPECT_EQ(OpenBytes(std::string(help::kSignature) + "\x3C"), help::kStatusNotHelpFile);  // no header
    EXPECT_EQ(help::OpenHelpFile(PathOf("missing.qxh"), file), help::kStatusCannotOpen);
    // A pipe in the file's place, with no one writing: not a help file, at once (alarm ends a hang).
    ASSERT_EQ(mkfifo(PathOf("pipe.qxh").c_str(), 0600), 0);
    // SIGALRM's default action ends the test process after ten seconds, so a blocking open fails
    // the run instead of stalling it; alarm(0) cancels the alarm once the call has returned.
    alarm(10);
    EXPECT_EQ(help::OpenHelpFile(PathOf("pipe.qxh"), file), help::kStatusNotHelpFile);
    alarm(0);
}

TEST_F(HelpFileTest, DirectoryEntriesByTopicNumber) {
    ASSERT_EQ(Open(SmallImage(60, {{"A", "Titel A", {"1", "2", "3"}}, {"B", "", {}}})), 0);
    help::DirectoryEntry entry;
    // Topic 2 is "A", the first topic given.
    ASSERT_TRUE(help::ReadDirectoryEntry(file, 2, entry));
    EXPECT_EQ(entry.Name(), "A");
    EXPECT_EQ(entry.lineCount, 3);
    EXPECT_EQ(OpenTopicNumber(2).Title(), "Titel A");
    ASSERT_TRUE(help::ReadDirectoryEntry(file, 3, entry));
    EXPECT_EQ(entry.lineCount, 0);
    // Past the last topic, and below zero, the read fails.
    EXPECT_FALSE(help::ReadDirectoryEntry(file, 4, entry));
    EXPECT_FALSE(help::ReadDirectoryEntry(file, -1, entry));
}

TEST_F(HelpFileTest, FindsTopicsByNormalisedNameExactOrAsPrefix) {
    ASSERT_EQ(Open(SmallImage(60, {{"D", "", {}},
                                   {"DRUCKEN", "", {}},
                                   {"DRUCKER", "", {}},
                                   {"\x8E" "NDERN", "", {}},   // ÄNDERN
                                   {"klein", "", {}}})),       // stored in lower case
              0);
    struct Case {
        std::string text;
        help::Match mode;
        int topic;
    };
    using help::Match;
    // The text is upper-cased and its trailing spaces dropped before comparing, so "drucken  "
    // finds DRUCKEN at 3, and names stored in lower case are never found. Prefix gives the lowest
    // topic whose name starts with the text. An empty or blank text gives 0 with Exact and -1 with
    // Prefix.
    for (const Case& c : std::vector<Case>{{"drucken  ", Match::Exact, 3},
                                           {"Drucker", Match::Exact, 4},
                                           {"dr", Match::Prefix, 3},  // not "D", which is only the first letter
                                           {"dr", Match::Exact, -1},
                                           {"d", Match::Exact, 2},
                                           {"d", Match::Prefix, 2},
                                           {"druckerei", Match::Prefix, -1},
                                           {"\x84ndern", Match::Exact, 5},  // änDERN in lower case
                                           {"klein", Match::Exact, -1},
                                           {"KLEIN", Match::Exact, -1},
                                           {"", Match::Exact, 0},
                                           {"   ", Match::Exact, 0},
                                           {"", Match::Prefix, -1}}) {
        std::string text = c.text;
        EXPECT_EQ(help::FindTopic(file, text, c.mode), c.topic)
            << testing::PrintToString(c.text) << (c.mode == Match::Exact ? " exact" : " prefix");
    }
    // FindTopic takes the text by reference.
    std::string text = "drucker ";
    help::FindTopic(file, text, help::Match::Exact);
    EXPECT_EQ(text, "DRUCKER");  // the caller's text comes back normalised
}

TEST_F(HelpFileTest, TopicTitleAndLinesFromAnyLineOn) {
    const std::string link = helpc::LinkRecord("Index", 0);
    ASSERT_EQ(Open(SmallImage(60, {{"T", "Ein Titel", {"erste", "", "dritte " + link, "vierte"}},
                                   {"LEER", "Nur Titel", {}}})),
              0);
    const help::Topic topic = OpenTopicNumber(2);
    EXPECT_EQ(topic.Title(), "Ein Titel");
    ASSERT_EQ(topic.lineCount, 4);
    EXPECT_FALSE(topic.cutShort);
    // Each entry: the one before plus the record's length byte and bytes.
    EXPECT_EQ(topic.lineOffsets[0], 1 + 9);
    // "erste" then adds one length byte and five bytes.
    EXPECT_EQ(topic.lineOffsets[1], 10 + 1 + 5);
    EXPECT_EQ(topic.lineOffsets[2], 16 + 1);  // the 0-length record
    EXPECT_EQ(LinesFrom(topic), (std::vector<std::string>{"erste", "", "dritte " + link, "vierte"}));
    // The second argument is the 0-based line to start from; 4 and 99 lie past the end.
    EXPECT_EQ(LinesFrom(topic, 2), (std::vector<std::string>{"dritte " + link, "vierte"}));
    EXPECT_TRUE(LinesFrom(topic, 4).empty());
    EXPECT_TRUE(LinesFrom(topic, 99).empty());

    const help::Topic titleOnly = OpenTopicNumber(3);
    EXPECT_EQ(titleOnly.Title(), "Nur Titel");
    EXPECT_EQ(titleOnly.lineCount, 0);
    EXPECT_TRUE(LinesFrom(titleOnly).empty());
}

TEST_F(HelpFileTest, OverlongNamesTitlesAndLinesAreClippedAndTheRestStaysInStep) {
    const int width = 40;
    const std::string longName(70, 'N');
    const std::string longTitle(200, 'T');
    const std::string longLine(100, 'L');
    ASSERT_EQ(Open(SmallImage(width, {{longName, longTitle, {longLine, "danach"}}, {"NACH", "Nach", {"x"}}})), 0);

    help::DirectoryEntry entry;
    ASSERT_TRUE(help::ReadDirectoryEntry(file, 2, entry));
    // The name is clipped to kMaxNameLength, while storedNameLength keeps the 70 the file holds,
    // so the reader skips the whole record.
    EXPECT_EQ(entry.Name(), std::string(help::kMaxNameLength, 'N'));
    EXPECT_EQ(entry.storedNameLength, 70);
    std::string clipped(help::kMaxNameLength, 'N');
    EXPECT_EQ(help::FindTopic(file, clipped, help::Match::Exact), 2);
    std::string next = "nach";
    EXPECT_EQ(help::FindTopic(file, next, help::Match::Exact), 3);  // the entry after it is read right

    const help::Topic topic = OpenTopicNumber(2);
    // Titles and lines are clipped to the file's width plus kLineSlack, while storedTitleLength
    // keeps 200.
    EXPECT_EQ(topic.Title(), std::string(width + help::kLineSlack, 'T'));
    EXPECT_EQ(topic.storedTitleLength, 200);
    // "danach", after the clipped line, comes out whole, so the rest of the long line was skipped.
    EXPECT_EQ(LinesFrom(topic), (std::vector<std::string>{std::string(width + help::kLineSlack, 'L'), "danach"}));
    // Topic 3 reads right after the overlong topic.
    EXPECT_EQ(OpenTopicNumber(3).Title(), "Nach");
}

TEST_F(HelpFileTest, MoreThan249LinesAreCut) {
    std::vector<std::string> lines;
    for (int i = 0; i < 255; ++i) lines.push_back(std::to_string(i));
    ASSERT_EQ(Open(SmallImage(60, {{"VIELE", "Viele", lines}})), 0);
    help::DirectoryEntry entry;
    ASSERT_TRUE(help::ReadDirectoryEntry(file, 2, entry));
    EXPECT_EQ(entry.storedLineCount, 255);
    // lineCount is capped at kMaxLines, while storedLineCount keeps 255.
    EXPECT_EQ(entry.lineCount, help::kMaxLines);
    const help::Topic topic = OpenTopicNumber(2);
    const std::vector<std::string> read = LinesFrom(topic);
    ASSERT_EQ(read.size(), static_cast<std::size_t>(help::kMaxLines));
    // Lines "0" to "248" are kept, so the cap is 249 lines.
    EXPECT_EQ(read.back(), "248");
}

TEST_F(HelpFileTest, ALinkTargetOutsideTheFileIsReportedAsItIs) {
    // A link to topic 9 in a file of three topics.
    ASSERT_EQ(Open(SmallImage(60, {{"X", "", {helpc::LinkRecord("weg", 9)}}})), 0);
    const std::vector<std::string> lines = LinesFrom(OpenTopicNumber(2));
    ASSERT_EQ(lines.size(), 1u);
    help::ElementReader reader(lines[0]);
    help::Element link;
    ASSERT_TRUE(reader.Next(link));
    EXPECT_EQ(link.target, 9);
    // The target comes back as stored; the test compares it with topicCount itself.
    EXPECT_GE(link.target, file.topicCount);  // for the viewer to ignore
}

TEST_F(HelpFileTest, NothingIsKeptBetweenOperations) {
    ASSERT_EQ(Open(SmallImage(60, {{"ALT", "", {}}})), 0);
    std::string name = "alt";
    ASSERT_EQ(help::FindTopic(file, name, help::Match::Exact), 2);
    // The name changes in the file while it is open: the next lookup reads it afresh.
    const std::string bytes = testfiles::ReadBytes(PathOf());
    // The bytes are searched for the topic's name, and pwrite replaces those three bytes in place
    // without changing the file's size.
    const std::size_t at = bytes.find("ALT");
    const int fd = open(PathOf().c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "NEU", 3, static_cast<off_t>(at)), 3);
    close(fd);
    name = "alt";
    // The old name is gone and the new one is found at the same topic, so nothing from the first
    // lookup was kept.
    EXPECT_EQ(help::FindTopic(file, name, help::Match::Exact), -1);
    name = "neu";
    EXPECT_EQ(help::FindTopic(file, name, help::Match::Exact), 2);
}

// Every operation on every prefix of a small valid file: nothing is read from outside the file or written
// outside a buffer (the sanitizer build checks), and what is read is the start of what the whole file holds.
TEST_F(HelpFileTest, AFileCutAtAnyOffsetYieldsWhatItHas) {
    const helpc::HelpImage image =
        SmallImage(40, {{"ZWEI", "Zwei\tTitel", {"a\tb", "", "~hell~ " + helpc::LinkRecord("lk", 1) + "\tx"}},
                        {"DREI", "", {helpc::LinkRecord("zur\x81" "ck", 2)}}});
    const std::string whole = helpc::LayOutHelpFile(image);
    // Every prefix length from 0 up to the whole file, the whole file included.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        // Only a file shorter than the header may be refused; any file that holds its header must
        // open.
        if (OpenBytes(whole.substr(0, size)) != 0) {
            EXPECT_LT(size, static_cast<std::size_t>(help::kHeaderSize));
            continue;
        }
        for (int t = 0; t < file.topicCount; ++t) {
            help::DirectoryEntry entry;
            // An entry cut off by the end of the file is skipped, but any entry that is read must
            // carry its whole name.
            if (!help::ReadDirectoryEntry(file, t, entry)) continue;
            const helpc::TopicImage& expected = image.topics[static_cast<std::size_t>(t)];
            EXPECT_EQ(entry.Name(), expected.name);
            std::string name(entry.Name());
            // A prefix lookup by the topic's own name stops at this topic or at an earlier one
            // whose name also begins with it.
            EXPECT_LE(help::FindTopic(file, name, help::Match::Prefix), t);
            help::Topic topic;
            help::OpenTopic(file, entry, topic);
            // Titles and lines read from a cut file are prefixes of those in the image.
            EXPECT_EQ(expected.title.substr(0, topic.Title().size()), topic.Title());
            const std::vector<std::string> lines = LinesFrom(topic);
            EXPECT_LE(lines.size(), expected.lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(expected.lines[i].substr(0, lines[i].size()), lines[i]);
                // Given the width, the reader must keep every element inside it, even for a line
                // cut in the middle of a record.
                help::ElementReader reader(lines[i], file.width);
                help::Element element;
                while (reader.Next(element)) EXPECT_LE(element.column + element.width, file.width);
            }
            // cutShort is set exactly when the title or the lines fall short of the whole topic.
            const bool wholeTopic = lines == expected.lines && topic.Title() == expected.title;
            EXPECT_EQ(topic.cutShort, !wholeTopic);
        }
    }
}

}  // namespace
