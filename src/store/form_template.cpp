// The Form template file reader: the form's lines with every "<" mask ">" pair taken out as an input field.
// Format: docs/formats.md#the-form-template-file
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "store/internal.h"
#include "store/store.h"
#include "sys/sys.h"

namespace store {

namespace {

std::string FileProblem(const std::string& path, std::string_view problem) {
    return "Formulardatei " + detail::DisplayPath(path) + ": " + std::string(problem);
}

std::string LineProblem(const std::string& path, int lineNumber, std::string_view problem) {
    return "Formulardatei " + detail::DisplayPath(path) + ", Zeile " + std::to_string(lineNumber) + ": " +
           std::string(problem);
}

// Takes the fields out of one line (`line` is changed: every pair and its mask become spaces). Empty
// result when the line is sound, else the problem.
std::string TakeFields(std::string& line, int lineNumber, const std::string& path, FormTemplate& form) {
    for (;;) {
        std::size_t open = line.find('<');
        std::size_t close = line.find('>');
        if (open == std::string::npos || close == std::string::npos) return "";
        if (close < open) {
            return LineProblem(path, lineNumber,
                               "\">\" in Spalte " + std::to_string(close + 1) + " steht vor dem \"<\".");
        }
        std::string column = std::to_string(open + 2);
        if (form.FieldCount() == kMaxFields) {
            return LineProblem(path, lineNumber,
                               "mehr als " + std::to_string(kMaxFields) + " Eingabefelder.");
        }
        std::string mask = line.substr(open + 1, close - open - 1);
        // What the field editor can take.
        if (mask.size() > static_cast<std::size_t>(kMaxMaskLength)) {
            return LineProblem(path, lineNumber, "die Feldmaske ab Spalte " + column + " ist l\x84nger als " +
                                                     std::to_string(kMaxMaskLength) + " Zeichen.");
        }
        if (CountSegments(mask) > kMaxSegments) {
            return LineProblem(path, lineNumber, "die Feldmaske ab Spalte " + column + " hat mehr als " +
                                                     std::to_string(kMaxSegments) + " Eingabeabschnitte.");
        }
        // The form is drawn into a fixed area of the screen; a field beyond it would be drawn away from
        // its label, over the buttons, or not at all. A field of width 0 still needs its one cell.
        const std::size_t lastColumn = open + 1 + std::max<std::size_t>(mask.size(), 1);
        if (lineNumber > kFormAreaLines || lastColumn > static_cast<std::size_t>(kFormAreaColumns)) {
            return LineProblem(path, lineNumber,
                               "das Eingabefeld ab Spalte " + column + " liegt au\xE1" "erhalb der " +
                                   std::to_string(kFormAreaLines) + " Zeilen zu " +
                                   std::to_string(kFormAreaColumns) + " Spalten des Formulars.");
        }
        form.Fields.push_back({lineNumber, static_cast<int>(open) + 2, std::move(mask)});
        line.replace(open, close - open + 1, close - open + 1, ' ');
    }
}

void RemoveTrailingSpaces(std::string& line) {
    std::size_t end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
}

// Reads the whole file into `form`; ok when it is a usable form, else the problem.
Outcome ReadForm(const std::string& path, FormTemplate& form) {
    sys::TextReader reader;
    if (!sys::OpenTextReader(reader, path)) return {.error = {errno, sys::Doing::OpenForm, path}};
    std::string problem;
    std::string line;
    while (problem.empty() && sys::ReadTextLine(reader, line)) {
        const int lineNumber = form.LineCount() + 1;
        if (lineNumber > kMaxLines) {
            problem = LineProblem(path, lineNumber, "mehr als " + std::to_string(kMaxLines) + " Zeilen.");
            break;
        }
        problem = TakeFields(line, lineNumber, path, form);
        // A lone LF is no line end here: a file saved with Unix line ends reads as one long line.
        if (!problem.empty() && line.find('\n') != std::string::npos) {
            problem += " Die Zeile enth\x84lt LF ohne CR: die Datei braucht DOS-Zeilenenden (CR LF).";
        }
        RemoveTrailingSpaces(line);
        form.FormLines.push_back(line);
    }
    int readError = reader.error;
    sys::CloseTextReader(reader);
    if (!problem.empty()) return {problem};
    if (readError != 0) return {.error = {readError, sys::Doing::ReadForm, path}};
    if (form.LineCount() == 0) return {FileProblem(path, "die Datei ist leer.")};
    if (form.FieldCount() == 0) return {FileProblem(path, "kein Eingabefeld (\"<\" Maske \">\") gefunden.")};
    // Records of 0 bytes cannot be counted or told apart.
    if (form.RecordLength() == 0) return {FileProblem(path, "alle Eingabefelder haben die Breite 0.")};
    return {};
}

}  // namespace

int FormTemplate::RecordLength() const {
    int length = 0;
    for (const Field& field : Fields) length += field.Width();
    return length;
}

Outcome ReadFormTemplate(const std::string& templatePath, FormTemplate& form) {
    const sys::PathParts parts = sys::SplitPath(templatePath);
    std::string found = sys::FindFile(parts.dir, parts.name);
    if (found.empty()) return {FileProblem(templatePath, "nicht gefunden.")};
    FormTemplate read;
    if (Outcome problem = ReadForm(found, read); !problem.ok()) return problem;
    form = std::move(read);
    return {};
}

Outcome LoadFormTemplate(const std::string& templatePath, const std::string& adFilePath, FormTemplate& form,
                         AdFile& adFile, FieldValues& values) {
    // Everything is checked before the Ad file is opened, so a bad form creates no Ad file.
    FormTemplate read;
    if (Outcome loaded = ReadFormTemplate(templatePath, read); !loaded.ok()) return loaded;

    Outcome opened = OpenAdFile(adFilePath, read, adFile);
    if (!opened.ok()) return opened;

    detail::FillBlank(read, values);
    form = std::move(read);
    return opened;  // with its notice
}

}  // namespace store
