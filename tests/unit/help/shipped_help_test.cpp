// The help file the build ships, read with the reader as the viewer will read it.
#include <set>
#include <string>

#include "help_test_support.h"

namespace {

using ShippedHelpTest = help_test::HelpFileTest;

TEST_F(ShippedHelpTest, FitsTheWindowAndStartsWhereTheProgramAsks) {
    ASSERT_EQ(help::OpenHelpFile(SULVARA_DIST_DIR "/sulvara.qxh", file), 0);
    EXPECT_GE(file.width, 60);  // wide enough to read, and the window still fits 80 columns
    std::string start = "InseratorenHaus";
    EXPECT_GT(help::FindTopic(file, start, help::Match::Exact), help::kFallbackTopic);
    help::DirectoryEntry index;
    ASSERT_TRUE(help::ReadDirectoryEntry(file, help::kIndexTopic, index));
    EXPECT_EQ(index.Name(), "");  // so that no search ends on the index
    help::DirectoryEntry fallback;
    ASSERT_TRUE(help::ReadDirectoryEntry(file, help::kFallbackTopic, fallback));
    EXPECT_EQ(fallback.Name(), "");  // nor on the topic that only says a topic is missing
}

// The index leads to every topic but the fallback, which only says that a topic is missing; the fallback
// leads back to the index.
TEST_F(ShippedHelpTest, TheIndexLinksEveryTopicAndTheFallbackLinksTheIndex) {
    ASSERT_EQ(help::OpenHelpFile(SULVARA_DIST_DIR "/sulvara.qxh", file), 0);
    auto targetsOf = [&](int topicNumber) {
        std::set<int> targets;
        for (const std::string& line : LinesFrom(OpenTopicNumber(topicNumber))) {
            help::ElementReader reader(line, file.width);
            help::Element element;
            while (reader.Next(element)) {
                if (element.kind == help::ElementKind::Link) targets.insert(element.target);
            }
        }
        return targets;
    };
    const std::set<int> fromIndex = targetsOf(help::kIndexTopic);
    for (int t = help::kFallbackTopic + 1; t < file.topicCount; ++t) EXPECT_TRUE(fromIndex.count(t)) << "topic " << t;
    EXPECT_TRUE(targetsOf(help::kFallbackTopic).count(help::kIndexTopic));
}

}  // namespace
