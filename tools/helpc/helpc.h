// The help compiler as a library: the readable help source in, the Help file out, and back. The command
// line sulvara-helpc, the tests, the fuzz target and the benchmark all use it; the Help file itself is only
// ever read by the reader of src/help/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sys.h"

namespace helpc {

// A Help file's content as it is laid out: every text in code page 437 bytes, names as they are stored,
// lines with their markup and link records.
struct TopicImage {
    std::string name;
    std::string title;
    std::vector<std::string> lines;
};

struct HelpImage {
    int width = 0;
    std::vector<TopicImage> topics;
};

// The bytes of a link record: 0x00, the text's length, the text, the target topic number.
std::string LinkRecord(std::string_view text, std::uint16_t target);

// The file in the compiler's layout: signature and header, the directory in topic order, then the topic
// blocks in topic order, back to back. Nothing is checked: names, titles and lines must each fit their
// length byte (at most 255 bytes) and there must be 1 to 65536 topics.
std::string LayOutHelpFile(const HelpImage& image);

// One finding about the source, at a line counted from 1. Messages are German, UTF-8.
struct Diagnostic {
    int line = 0;
    bool warning = false;
    std::string message;
};

struct Compilation {
    HelpImage image;
    std::string bytes;  // the Help file; empty when there are errors
    std::vector<Diagnostic> diagnostics;  // errors and warnings in source line order
    bool ok() const { return !bytes.empty(); }
};

// Compiles help source text (UTF-8). Every limit that the reader relies on is checked, and every violation
// is reported, not just the first.
Compilation Compile(std::string_view source);

// "FILE:LINE: message", warnings marked as such.
std::string FormatDiagnostic(const std::string& file, const Diagnostic& diagnostic);

enum class DecompileStatus { Ok, CannotOpen, NotHelpFile, Inexpressible };

struct Decompilation {
    DecompileStatus status = DecompileStatus::Ok;
    std::string source;                 // UTF-8; set only when the status is Ok
    std::vector<std::string> problems;  // what the source cannot express (German, UTF-8)
    sys::Error error;                   // CannotOpen: why
};

// Turns a Help file back into source that compiles to the same bytes. A file that the compiler could not
// have written (blocks out of order, a name not normalised, a limit broken, ...) is Inexpressible, with
// every reason found.
Decompilation Decompile(const std::string& helpFilePath);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so that `path` is never half
// written. The failure (sys::Doing::WriteFile), or none.
sys::Error WriteReplacing(const std::string& path, std::string_view bytes);

}  // namespace helpc
