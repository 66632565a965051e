// The compiler's layout of the Help file: header, directory, then the topic blocks in topic order.
// Format: docs/formats.md#the-help-file
#include <cstdint>
#include <string>

#include "help/help_file.h"
#include "helpc/helpc.h"
#include "sys/sys.h"

namespace helpc {

namespace {

constexpr int kEntryTail = 5;  // the 4-byte topic offset and the line count after a name

void AppendCounted(std::string& out, std::string_view text) {
    out += static_cast<char>(text.size());
    out += text;
}

}  // namespace

std::string LinkRecord(std::string_view text, std::uint16_t target) {
    std::string record(1, static_cast<char>(help::kLinkByte));
    AppendCounted(record, text);
    sys::PutLittleEndian(record, target, 2);
    return record;
}

std::string LayOutHelpFile(const HelpImage& image) {
    std::string out(help::kSignature);
    out += static_cast<char>(image.width);
    sys::PutLittleEndian(out, image.topics.size() - 1, 2);

    std::size_t offset = out.size();
    for (const TopicImage& topic : image.topics) offset += 1 + topic.name.size() + kEntryTail;
    for (const TopicImage& topic : image.topics) {
        AppendCounted(out, topic.name);
        sys::PutLittleEndian(out, offset, 4);
        out += static_cast<char>(topic.lines.size());
        offset += 1 + topic.title.size();
        for (const std::string& line : topic.lines) offset += 1 + line.size();
    }
    for (const TopicImage& topic : image.topics) {
        AppendCounted(out, topic.title);
        for (const std::string& line : topic.lines) AppendCounted(out, line);
    }
    return out;
}

}  // namespace helpc
