// Fuzz target for the help compiler's source parser: any bytes as help source. Every diagnostic names a
// line of the source; a source that compiles gives a Help file that the reader reads back as the compiler
// meant it, within every limit, and that decompiles to a source giving the same bytes again.
#include <algorithm>
#include <cstdint>
#include <string>

#include "help/help_file.h"
#include "helpc/helpc.h"
#include "fuzz_support.h"

namespace {

// Checks one compiled topic against its image: the directory entry and name, the title, the line
// count, then each line's bytes, width and links.
void CheckTopic(help::HelpFile& file, const helpc::TopicImage& expected, int number) {
    help::DirectoryEntry entry;
    fuzz::Check(help::ReadDirectoryEntry(file, number, entry), "every topic has its entry");
    fuzz::Check(entry.Name() == expected.name, "the name as compiled");
    std::string name = expected.name;
    help::NormaliseName(name);
    // Normalising the compiled name again must change nothing, so names are stored in the same
    // form a lookup brings its query to.
    fuzz::Check(name == expected.name, "names are stored normalised");
    help::Topic topic;
    help::OpenTopic(file, entry, topic);
    fuzz::Check(!topic.cutShort && topic.Title() == expected.title, "the title as compiled");
    // A title may take up to kTitleColumnsOverWidth columns more than the file's width.
    fuzz::Check(help::TitleWidth(topic.Title()) <= file.width + help::kTitleColumnsOverWidth, "the title fits");
    fuzz::Check(topic.lineCount == static_cast<int>(expected.lines.size()), "every line is there");
    help::LineCursor cursor = help::StartLines(file, topic, 0);
    help::Line line;
    for (int i = 0; help::NextLine(file, cursor, line); ++i) {
        // Since lineCount equals expected.lines.size(), i stays in range as long as NextLine
        // yields no more than lineCount lines.
        fuzz::Check(line.Bytes() == expected.lines[static_cast<std::size_t>(i)], "the line as compiled");
        fuzz::Check(help::DisplayWidth(line.Bytes()) <= file.width, "the line fits the width");
        help::ElementReader reader(line.Bytes());
        help::Element element;
        while (reader.Next(element)) {
            // A link must be closed and its target below topicCount, because targets index the
            // directory from 0.
            fuzz::Check(element.kind != help::ElementKind::Link || (element.complete && element.target < file.topicCount),
                  "every link leads to a topic");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const helpc::Compilation compiled = helpc::Compile(source);
    // Line numbers are 1-based, and a text without newlines is one line, so the count is newlines
    // plus one; e.g. "a\nb\n" gives 3.
    const int lines = static_cast<int>(std::count(source.begin(), source.end(), '\n')) + 1;
    for (const helpc::Diagnostic& diagnostic : compiled.diagnostics) {
        fuzz::Check(diagnostic.line >= 1 && diagnostic.line <= lines && !diagnostic.message.empty(),
              "every finding names a line of the source");
    }
    // Warnings do not block output; only a diagnostic whose warning flag is false counts as an
    // error.
    const bool errors = std::any_of(compiled.diagnostics.begin(), compiled.diagnostics.end(),
                                    [](const helpc::Diagnostic& d) { return !d.warning; });
    fuzz::Check(compiled.ok() != errors, "output exactly when there is no error");
    if (!compiled.ok()) return 0;

    const std::string path = fuzz::ScratchHelpFile();
    // The bytes are written to the scratch path so the reader opens them as a real file.
    fuzz::WriteFile(path, compiled.bytes);
    help::HelpFile file;
    // OpenHelpFile returns 0 on success; after that, the header's width and topic count must match
    // the image.
    fuzz::Check(help::OpenHelpFile(path, file) == 0, "a compiled file opens");
    fuzz::Check(file.width == compiled.image.width &&
              file.topicCount == static_cast<int>(compiled.image.topics.size()),
          "the header as compiled");
    for (int t = 0; t < file.topicCount; ++t) CheckTopic(file, compiled.image.topics[static_cast<std::size_t>(t)], t);

    // The file is read back into source, which must compile again to byte-identical output,
    // closing the loop from source to file and back.
    const helpc::Decompilation back = helpc::Decompile(path);
    fuzz::Check(back.status == helpc::DecompileStatus::Ok, "every compiled file decompiles");
    const helpc::Compilation again = helpc::Compile(back.source);
    fuzz::Check(again.ok() && again.bytes == compiled.bytes, "and compiles to the same bytes again");
    return 0;
}
