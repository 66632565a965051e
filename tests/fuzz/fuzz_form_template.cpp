// Fuzz target for the Form template file reader and what acts on a form: any bytes as Sulvara.use. A form
// that loads must agree with the file's own lines (each field is "<" mask ">" at its place, blanked in its
// form line), is drawn inside the form area and edited there headless by the typist, whose script is the
// bytes after the file's first Ctrl-Z (the reader never looks past it); a form that is refused must name
// the file and leave no Ad file behind.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "fuzz_support.h"
#include "store/store.h"
#include "ui/ui.h"

namespace {

// The file's lines as DOS text, split independently of the reader: CR (with an LF after it) ends a line,
// Ctrl-Z ends the file, a lone LF stays in its line.
std::vector<std::string> SplitDosLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    // Lines are collected until the first byte 26 or the end, so bytes after a Ctrl-Z never become
    // lines; an empty input, or one that starts with Ctrl-Z, yields no lines at all.
    while (i < bytes.size() && bytes[i] != 26) {
        std::string line;
        while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != 26) line += bytes[i++];
        lines.push_back(line);
        // Example: "ab\r\ncd\rx" gives "ab", "cd" and "x"; a CR without an LF still ends a line,
        // and a trailing CR adds no empty line, because the outer loop test then fails at the end.
        if (i < bytes.size() && bytes[i] == '\r') {
            ++i;
            if (i < bytes.size() && bytes[i] == '\n') ++i;
        }
    }
    return lines;
}

void CheckLoadedForm(const std::vector<std::string>& lines, const store::FormTemplate& form,
                     const store::FieldValues& values) {
    // The loaded form is held against the independent split, so a reader that drops, merges or
    // adds lines fails the second check here.
    fuzz::Check(form.LineCount() >= 1 && form.LineCount() <= store::kMaxLines, "line count within 1..50");
    fuzz::Check(form.LineCount() == static_cast<int>(lines.size()), "every line of the file is a form line");
    fuzz::Check(form.FieldCount() >= 1 && form.FieldCount() <= store::kMaxFields, "field count within 1..50");
    fuzz::Check(values.size() == form.Fields.size(), "one value per field");

    std::size_t recordLength = 0;
    for (int i = 0; i < form.FieldCount(); ++i) {
        const std::string& mask = form.Fields[i].Mask;
        const int row = form.Fields[i].Row;
        const int column = form.Fields[i].Column;
        fuzz::Check(row >= 1 && row <= form.LineCount(), "field row within the form");
        // Fields are numbered in reading order: for i > 0 the row must grow, or stay the same with
        // a strictly larger column, so no two fields share a start.
        fuzz::Check(i == 0 || row > form.Fields[i - 1].Row ||
                  (row == form.Fields[i - 1].Row && column > form.Fields[i - 1].Column),
              "fields numbered top to bottom, left to right");
        fuzz::Check(mask.size() <= 255, "mask of at most 255 characters");
        // A zero-length mask still counts as one column, so a field that starts past
        // kFormAreaColumns fails even though it shows nothing.
        fuzz::Check(row <= store::kFormAreaLines &&
                  column + std::max<int>(static_cast<int>(mask.size()), 1) - 1 <= store::kFormAreaColumns,
              "field inside the form area");
        const std::string& line = lines[row - 1];
        // Column is 1-based and names the mask's first character, so '<' sits at 0-based index
        // column - 2 and '>' at open + size + 1; e.g. column 5 with mask "##" gives open 3 and
        // close 6.
        const std::size_t open = static_cast<std::size_t>(column) - 2;
        const std::size_t close = open + mask.size() + 1;
        // Since open < close, close < line.size() puts both markers inside the line before they
        // are indexed.
        fuzz::Check(column >= 2 && close < line.size(), "mask and markers fit their line");
        fuzz::Check(line[open] == '<' && line[close] == '>', "markers around the mask");
        fuzz::Check(line.compare(open + 1, mask.size(), mask) == 0, "mask as in the file");
        const std::string& formLine = form.FormLines[row - 1];
        // A form line can be shorter than its file line once trailing spaces are cut, so only the
        // part that still exists is checked for blanks.
        for (std::size_t p = open; p <= close && p < formLine.size(); ++p) {
            fuzz::Check(formLine[p] == ' ', "marker pair and mask blanked in the form line");
        }
        // Right after the load every value is spaces, exactly as wide as its mask.
        fuzz::Check(values[i] == std::string(mask.size(), ' '), "a blank value as wide as the mask");
        recordLength += mask.size();
    }
    // recordLength > 0 requires at least one non-empty mask, even though zero-length masks are
    // allowed one by one.
    fuzz::Check(form.RecordLength() == static_cast<int>(recordLength) && recordLength > 0,
          "record length is the sum of the mask lengths");
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::string& formLine = form.FormLines[l];
        // A form line is its file line with markers and masks blanked and trailing spaces cut, so
        // it may be shorter but never longer.
        fuzz::Check(formLine.size() <= lines[l].size(), "a form line is never longer than its file line");
        fuzz::Check(formLine.empty() || formLine.back() != ' ', "no trailing spaces");
    }
}

// The main screen's place of the form and its colours.
constexpr int kTop = 3, kLeft = 1;
// kField is also what DrawAndEdit expects in every field cell after drawing.
constexpr ui::Attr kText = ui::ColourAttr(ui::colour::LightGreen, ui::colour::Blue);
constexpr ui::Attr kField = ui::ColourAttr(ui::colour::White, ui::colour::Blue);

void CheckOnlyFormAreaChanged(const fuzz::Screen& before, const char* what) {
    // Compares the current screen with the background everywhere except the kFormAreaLines by
    // kFormAreaColumns block whose top left is (kTop, kLeft).
    fuzz::Check(fuzz::SameOutside(before, fuzz::TakeScreen(), kTop, kLeft, store::kFormAreaLines, store::kFormAreaColumns), what);
}

// Drawn on the main screen's place, then edited with the typist's keys.
void DrawAndEdit(const store::FormTemplate& form, store::AdFile& adFile, store::FieldValues& values,
                 std::span<const std::uint8_t> script) {
    // The screen is reset and repainted, so every comparison starts from the same known
    // background.
    ui::InitHeadless();
    fuzz::PaintBackground();
    const fuzz::Screen& before = fuzz::Background();
    edit::DrawAdForm(form, adFile, values, kTop, kLeft, kText, kField, 1);
    CheckOnlyFormAreaChanged(before, "the form is drawn inside its area");
    for (int i = 0; i < form.FieldCount(); ++i) {
        // With an Ad file that holds no records yet, drawing must leave every value blank.
        fuzz::Check(values[i] == std::string(form.Fields[i].Mask.size(), ' '), "an empty Ad file gives blank fields");
        for (std::size_t p = 0; p < form.Fields[i].Mask.size(); ++p) {
            // Field rows and columns are 1-based within the form; e.g. row 1, column 2 with kTop 3
            // and kLeft 1 lands on screen row 3, column 2 for p = 0.
            const ui::Cell cell = ui::ReadCell(kTop + form.Fields[i].Row - 1, kLeft + form.Fields[i].Column - 1 + static_cast<int>(p));
            fuzz::Check(cell == ui::Cell{' ', kField}, "the fields are drawn blank in their colour");
        }
    }

    // The idle hook goes in before the script starts, so the waits inside EditAdForm are fed from
    // the typist's script.
    ui::SetIdleHook(fuzz::Typist::OnIdle);
    fuzz::Typist::Current().Start(script);
    // This copy of the blank values lets the loop below skip fields the keys left untouched, which
    // need not hold the mask's literals.
    const store::FieldValues blank = values;
    int currentField = 1;
    // The main screen's exit keys.
    const ui::KeyPair programKeys[] = {ui::keys::F1,  ui::keys::F2,    ui::keys::F5, ui::keys::PgUp, ui::keys::PgDn,
                                       ui::keys::F10, ui::keys::Track, ui::keys::Up, ui::keys::Down};
    edit::ExitKeys exitKeys;
    // EditAdForm gets the main screen's exit keys, so the script can end editing on the same keys
    // as that screen.
    edit::SetExitKeys(exitKeys, programKeys);
    edit::EditAdForm(form, values, currentField, kTop, kLeft, kField, exitKeys);
    CheckOnlyFormAreaChanged(before, "editing stays inside the form area");
    // currentField is passed by reference and starts at 1; whatever the keys did, it must end on a
    // valid 1-based field.
    fuzz::Check(currentField >= 1 && currentField <= form.FieldCount(), "the current field is one of the form's");
    fuzz::Check(values.size() == blank.size(), "one value per field");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& mask = form.Fields[i].Mask;
        fuzz::Check(values[i].size() == mask.size(), "every value as wide as its mask");
        if (values[i] == blank[i]) continue;
        for (std::size_t p = 0; p < mask.size(); ++p) {
            if (!store::IsPlaceholder(static_cast<std::uint8_t>(mask[p])))
                fuzz::Check(values[i][p] == mask[p], "an edited field holds its mask's literals");
        }
    }
    // Any click zone or window opened while editing must be gone once EditAdForm returns.
    fuzz::Check(ui::ZoneCount() == 0 && ui::WindowCount() == 0, "no click zone and no window left");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = fuzz::ScratchDirectory();
    // The whole input, including the Ctrl-Z and the script bytes after it, is written as the
    // template file.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(dir + "Sulvara.use", bytes);
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
    store::Outcome outcome =
        store::LoadFormTemplate(dir + "Sulvara.use", dir + "anzeigen.dat", form, adFile, values);
    // The lines are split here without the reader, so that CheckLoadedForm compares against an
    // independent view of the file.
    const std::vector<std::string> lines = SplitDosLines(bytes);

    if (outcome.ok()) {
        fuzz::Check(adFile.fd >= 0 && adFile.RecordLength == form.RecordLength(),
              "Ad file open with the record length");
        CheckLoadedForm(lines, form, values);
        // The first 0x1a byte ends the file for the reader; the bytes after it become the script,
        // and with no Ctrl-Z, or a Ctrl-Z as the last byte, the script is empty.
        const std::size_t end = bytes.find('\x1a');
        const std::span<const std::uint8_t> script =
            end == std::string::npos ? std::span<const std::uint8_t>() : std::span(data + end + 1, size - end - 1);
        DrawAndEdit(form, adFile, values, script);
        // The Ad file is closed and then removed, so the next run starts without one, which the
        // refusal branch relies on.
        store::CloseAdFile(adFile);
        unlink((dir + "ANZEIGEN.DAT").c_str());
    } else {
        // rfind at position 0 only tests for a prefix: the message must begin with "Formulardatei
        // " followed by the template's path.
        fuzz::Check(outcome.message.rfind("Formulardatei " + dir + "Sulvara.use", 0) == 0,
              "message names the file");
        // A refused load must leave a negative fd, no fields and no values.
        fuzz::Check(adFile.fd < 0 && form.FieldCount() == 0 && values.empty(), "nothing loaded");
        fuzz::Check(!fuzz::Exists(dir + "ANZEIGEN.DAT"), "no Ad file made");
    }
    return 0;
}
