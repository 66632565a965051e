// The Ad file tool's tests share this: a scratch folder, readers' folders made of records of a small form,
// the real program run on them, and Python's reading of what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/sys.h"
#include "test_files.h"

namespace adstest {

using testfiles::LinesOf;

using namespace std::string_literals;

inline const std::string kShippedForm = SULVARA_SOURCE_DIR "/data/Sulvara.use";
constexpr const char* kPython = "/usr/bin/python3";

using Outcome = testfiles::ProgramRun;

// A record of the small test form: the values cut or padded to the widths 10, 8, 20, 20 and 14.
inline std::string Record(const std::vector<std::string>& values) {
    static const std::size_t widths[] = {10, 8, 20, 20, 14};
    std::string record;
    for (std::size_t i = 0; i < 5; ++i) {
        std::string value = i < values.size() ? values[i] : "";
        value.resize(widths[i], ' ');
        record += value;
    }
    return record;
}

// A form of five fields: the rubric, a name, two text lines, and postcode and town (with a literal
// blank between them), 72 bytes a record.
inline const std::string kSmallForm =
    "Rubrik: <LLLLLLLLLL>\r\n"
    "Name: <xxxxxxxx>\r\n"
    "<xxxxxxxxxxxxxxxxxxxx>\r\n"
    "<xxxxxxxxxxxxxxxxxxxx>\r\n"
    "PLZ, Ort: <##### xxxxxxxx>\r\n";

struct AdsTest : ::testing::Test {
    testfiles::TempDir dir{"sulvara-ads"};

    // Runs the tool with `args` in `workDir` (the test folder when empty); `setup` runs in the child first.
    template <typename Setup>
    Outcome RunWith(const std::vector<std::string>& args, Setup setup, const std::string& workDir = "") {
        return testfiles::RunProgram(ADS_PATH, args, dir.path, setup, workDir.empty() ? dir.path : workDir);
    }
    Outcome Run(const std::vector<std::string>& args, const std::string& workDir = "") {
        return RunWith(args, [] { return true; }, workDir);
    }

    // A reader's folder: the form and the Ad file of these records (and bytes after them).
    std::string Reader(const std::string& name, const std::vector<std::string>& records, const std::string& tail = "",
                       const std::string& form = kSmallForm) {
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        testfiles::WriteBytes(folder + "/Sulvara.use", form);
        std::string bytes;
        for (const std::string& record : records) bytes += record;
        testfiles::WriteBytes(folder + "/ANZEIGEN.DAT", bytes + tail);
        return folder;
    }

    // Python with `script` and `args`, in the test's folder.
    Outcome Python(const std::string& script, const std::vector<std::string>& args) {
        testfiles::WriteBytes(dir / "script.py", script);
        std::vector<std::string> all = {dir / "script.py"};
        all.insert(all.end(), args.begin(), args.end());
        return testfiles::RunProgram(kPython, all, dir.path, [] { return true; }, dir.path);
    }

    // Python's reading of an export (CSV, JSON Lines, or the xlsx file at `output`'s path): one line per
    // field, "ROW<TAB>NAME<TAB>code points in hex". In the xlsx, every field's cell must be a text cell.
    std::string ReadBackWithPython(const std::string& output, const std::string& format, const std::string& separator) {
        if (format != "xlsx") testfiles::WriteBytes(dir / "export.out", output);
        const Outcome read = Python(R"(
import csv, json, sys
path, fmt, sep = sys.argv[1:4]
def show(row, name, value):
    print(row, name, ' '.join('%x' % ord(c) for c in value), sep='\t')
if fmt == 'csv':
    with open(path, newline='', encoding='utf-8-sig') as f:
        rows = list(csv.reader(f, delimiter=sep, strict=True))
    header = rows[0]
    for row in rows[1:]:
        assert len(row) == len(header), row
        for name, value in zip(header, row):
            show(row[header.index('Nr')], name, value)
elif fmt == 'xlsx':
    import openpyxl
    sheet = openpyxl.load_workbook(path).active
    rows = list(sheet.iter_rows())
    header = [c.value for c in rows[0]]
    for row in rows[1:]:
        number = row[header.index('Nr')].value
        assert isinstance(number, int), number
        for name, cell in zip(header, row):
            if name == 'Nr':
                show(number, name, str(number))
                continue
            assert cell.value is None or cell.data_type == 's', (cell.coordinate, cell.value, cell.data_type)
            show(number, name, cell.value or '')
else:
    with open(path, encoding='utf-8') as f:
        for line in f:
            ad = json.loads(line)
            for name, value in ad.items():
                show(ad['Nr'], name, value if isinstance(value, str) else str(value))
)", {format == "xlsx" ? output : dir / "export.out", format, separator});
        EXPECT_EQ(read.status, 0) << "python3 could not read the " << format << ": " << read.err;
        return read.out;
    }
};

// A line of ReadBackWithPython's output for a value of CP437 bytes, trailing blanks trimmed, each byte
// the character the program's table gives it.
inline std::string Expected(const std::string& row, const std::string& name, std::string value) {
    value.erase(value.find_last_not_of(' ') == std::string::npos ? 0 : value.find_last_not_of(' ') + 1);
    std::string line = row + "\t" + name + "\t";
    for (std::size_t i = 0; i < value.size(); ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%x", i == 0 ? "" : " ",
                      static_cast<unsigned>(sys::Cp437ToUnicode(static_cast<std::uint8_t>(value[i]))));
        line += hex;
    }
    return line + "\n";
}

}  // namespace adstest
