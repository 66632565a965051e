// Fuzz target for Ad records against a form, on the program's side: any bytes as the Ad file, read with a
// form built from the fuzzer's bytes (or the shipped one). Ads are loaded, drawn, printed to a file printer
// and stored back. Whatever the records hold (control bytes, bytes no mask takes, a damaged last record),
// every ad loads as its record or as blanks, storing a loaded ad back changes no byte of another, and the
// printout is the mail-in form. fuzz_ad_tool reads the same input with the Ad file tool.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ad_input.h"
#include "edit/edit.h"
#include "fuzz_support.h"
#include "print/print.h"
#include "store/store.h"
#include "ui/ui.h"

namespace {

constexpr int kTop = 3, kLeft = 1;
constexpr ui::Attr kText = ui::ColourAttr(ui::colour::LightGreen, ui::colour::Blue);
constexpr ui::Attr kField = ui::ColourAttr(ui::colour::White, ui::colour::Blue);

// ---------------------------------------------------------------------------------------------------------
// Loading, drawing and storing back

void CheckLoadedAd(const store::FormTemplate& form, const std::string& file, std::int32_t n,
                   const store::FieldValues& values) {
    const std::size_t length = static_cast<std::size_t>(form.RecordLength());
    const bool complete = n >= 1 && static_cast<std::size_t>(n) * length <= file.size();
    const std::string record = complete ? file.substr((n - 1) * length, length) : std::string(length, ' ');
    std::vector<std::string_view> fields;
    store::CutRecord(form, record, fields);
    fuzz::Check(values.size() == fields.size(), "one value per field");
    for (std::size_t i = 0; i < fields.size(); ++i)
        fuzz::Check(values[i] == fields[i], "an ad loads as its record, or blank without a complete one");
}

void DrawAd(const store::FormTemplate& form, store::AdFile& adFile, const std::string& file, std::int32_t n,
            store::FieldValues& values) {
    fuzz::PaintBackground();
    edit::DrawAdForm(form, adFile, values, kTop, kLeft, kText, kField, n);
    CheckLoadedAd(form, file, n, values);
    const fuzz::Screen after = fuzz::TakeScreen();
    fuzz::Check(fuzz::SameOutside(fuzz::Background(), after, kTop, kLeft, store::kFormAreaLines, store::kFormAreaColumns),
                "an ad is drawn inside the form area");
    for (int f = 0; f < form.FieldCount(); ++f) {
        const int row = kTop + form.Fields[f].Row - 1, col = kLeft + form.Fields[f].Column - 1;
        for (std::size_t p = 0; p < values[f].size(); ++p) {
            const ui::Cell cell = after[fuzz::CellIndex(row, col + static_cast<int>(p))];
            fuzz::Check(cell == ui::Cell{static_cast<std::uint8_t>(values[f][p]), kField},
                        "every byte of a value is drawn as its glyph in the field colour");
        }
    }
}

// Stores the loaded ad n back: a complete record keeps every byte of the file; any other ad becomes a whole
// record at its place, and no byte in front of it changes.
void StoreBack(const store::FormTemplate& form, store::AdFile& adFile, const std::string& path, std::int32_t n,
               const store::FieldValues& values) {
    const std::string before = fuzz::ReadFile(path);
    const store::StoreResult result = store::StoreAd(adFile, form, n, values);
    fuzz::Check(result.ok(), "a scratch Ad file takes a record");
    const std::string after = fuzz::ReadFile(path);
    const std::size_t length = static_cast<std::size_t>(form.RecordLength());
    const std::size_t offset = static_cast<std::size_t>(n - 1) * length;
    if (offset + length <= before.size()) {
        fuzz::Check(after == before, "storing a loaded ad back changes nothing");
        return;
    }
    std::string record;
    for (const std::string& value : values) record += value;
    fuzz::Check(after.size() == offset + length, "an appended ad ends the file");
    fuzz::Check(after.compare(offset, length, record) == 0, "the record is the ad's values");
    const std::size_t kept = std::min(offset, before.size());
    fuzz::Check(after.compare(0, kept, before, 0, kept) == 0, "nothing in front of the record changes");
}

// ---------------------------------------------------------------------------------------------------------
// Printing

std::string WithoutLineEnds(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
    return text;
}

// The file printer: a file in the scratch directory, named to the printer port once for the whole run.
const std::string& PrintoutPath() {
    static const std::string path = [] {
        std::string printout = fuzz::ScratchDirectory() + "printout.prn";
        setenv("SULVARA_LPT1", printout.c_str(), 1);
        return printout;
    }();
    return path;
}

// Prints with the typist's keys into a scratch file: when anything was printed, it is the mail-in form,
// line by line with CR LF, save for the printer's own line ends after 80 characters.
void Print(const store::FormTemplate& form, const store::FieldValues& values, const store::AdFile& adFile,
           std::span<const std::uint8_t> keys) {
    const std::string& printout = PrintoutPath();
    unlink(printout.c_str());
    fuzz::PaintBackground();
    fuzz::Typist::Current().Start(keys, 3);
    const store::FieldValues copy = values;
    print::PrintAd(form, values, store::IdentityOf(adFile));
    fuzz::Check(values == copy && fuzz::SameScreen(fuzz::TakeScreen(), fuzz::Background()) && ui::WindowCount() == 0,
                "printing changes neither the ad nor the screen");
    if (!fuzz::Exists(printout)) return;
    std::string expected;
    for (const std::string& line : print::MailInFormLines(form, values)) expected += line + "\r\n";
    fuzz::Check(WithoutLineEnds(fuzz::ReadFile(printout)) == WithoutLineEnds(expected), "the printout is the mail-in form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::AdInput input = fuzz::ReadAdInput(data, size);
    fuzz::WriteAdFiles(input);
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
    if (!store::LoadFormTemplate(fuzz::AdFormPath(), fuzz::AdFilePath(), form, adFile, values).ok()) return 0;
    ui::InitHeadless();
    ui::SetIdleHook(fuzz::Typist::OnIdle);

    std::int32_t count = 0;
    fuzz::Check(!store::ReadAdCount(adFile, count).failed(), "the Ad file is counted");
    // Loaded and drawn: the first ad, the last, the one after it, and any other of them.
    for (const std::int32_t n : {1, count, count + 1, static_cast<std::int32_t>(input.loadChoice % (count + 3))})
        DrawAd(form, adFile, input.file, n, values);
    // Stored back as the program does it: at an ad from 1 to one past the last.
    const std::int32_t storeAt = 1 + input.storeChoice % (count + 1);
    fuzz::Check(!store::ReadAd(adFile, form, storeAt, values).failed(), "the ad is loaded");
    Print(form, values, adFile, {reinterpret_cast<const std::uint8_t*>(input.keys.data()), input.keys.size()});
    StoreBack(form, adFile, fuzz::AdFilePath(), storeAt, values);
    store::CloseAdFile(adFile);
    return 0;
}
