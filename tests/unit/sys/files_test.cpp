// Files and paths as DOS names them: the program directory, file search without regard to case, first
// lines, DOS text lines; and the DOS error numbers.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"
#include "sys/sys.h"

namespace {

// Fixture that gives each test a fresh folder. SetUp stops the test when the folder could not be
// made, because dir is then empty and every path would be relative.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Returns the full path so that a case can hand it straight to the call under test.
    std::string Write(const std::string& name, const std::string& bytes) {
        testfiles::WriteBytes(dir + name, bytes);
        return dir + name;
    }

    testfiles::TempDir temp{"sulvara-sys"};
    std::string dir = temp.path;
};


// ---- Program directory

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningExecutable) {
    // The result must be absolute and end with '/', so a file name can be appended to it. It is
    // compared with the folder part of /proc/self/exe after canonical has resolved its links.
    std::string dir = sys::ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir.front(), '/');
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(self.substr(0, self.rfind('/') + 1), dir);
}

// ---- File search

using FindFileTest = TempDir;

// Two files differ only in case, and each exact name finds itself, so the exact name is tried
// before any case-folded match.
TEST_F(FindFileTest, ExactNameComesBeforeACaseVariant) {
    Write("anzeigen.dat", "a");
    Write("ANZEIGEN.DAT", "b");
    EXPECT_EQ(sys::FindFile(dir, "ANZEIGEN.DAT"), dir + "ANZEIGEN.DAT");
    EXPECT_EQ(sys::FindFile(dir, "anzeigen.dat"), dir + "anzeigen.dat");
}

TEST_F(FindFileTest, MatchesIgnoringAsciiCase) {
    Write("Sulvara.use", "x");
    EXPECT_EQ(sys::FindFile(dir, "SULVARA.USE"), dir + "Sulvara.use");
    EXPECT_EQ(sys::FindFile(dir, "sulvara.use"), dir + "Sulvara.use");
    EXPECT_TRUE(sys::FileExists(dir + "sULVARA.uSE"));
}

// Only ASCII letters fold. The UTF-8 of Ä and ä differ in a byte above 127 that is not folded,
// while "TXT" still matches "txt".
TEST_F(FindFileTest, CaseFoldingIsAsciiOnly) {
    Write("\xC3\xA4.txt", "x");  // ä in UTF-8
    EXPECT_EQ(sys::FindFile(dir, "\xC3\x84.TXT"), "");  // Ä does not match ä
    EXPECT_EQ(sys::FindFile(dir, "\xC3\xA4.TXT"), dir + "\xC3\xA4.txt");
}

// Directories and dangling links never match. "DATA" finds the regular file "data" even though a
// directory named exactly "DATA" exists, so an exact match counts only when it is a regular file.
TEST_F(FindFileTest, OnlyRegularFilesCount) {
    std::filesystem::create_directory(dir + "sub");
    std::filesystem::create_directory(dir + "DATA");
    Write("data", "x");
    std::filesystem::create_symlink(dir + "data", dir + "link");
    std::filesystem::create_symlink(dir + "missing", dir + "dangling");
    EXPECT_EQ(sys::FindFile(dir, "sub"), "");
    EXPECT_EQ(sys::FindFile(dir, "DATA"), dir + "data");  // the directory named exactly so is passed over
    EXPECT_EQ(sys::FindFile(dir, "LINK"), dir + "link");  // a link to a regular file is one
    EXPECT_EQ(sys::FindFile(dir, "dangling"), "");
    EXPECT_FALSE(sys::FileExists(dir + "sub"));
}

// Every entry that matches a name ignoring case, whatever it is, sorted; one or none is no ambiguity.
TEST_F(FindFileTest, CaseVariantsListsEveryEntryOfTheName) {
    Write("ANZEIGEN.DAT", "a");
    Write("anzeigen.dat", "b");
    std::filesystem::create_directory(dir + "Anzeigen.Dat");
    Write("ANZEIGEN.DAT.alt", "c");
    // Here the directory is listed too, unlike in FindFile; "ANZEIGEN.DAT.alt" is not, since the
    // whole name must match. The order is bytewise, so upper case comes first.
    EXPECT_EQ(sys::CaseVariants(dir + "anzeigen.dat"),
              (std::vector<std::string>{dir + "ANZEIGEN.DAT", dir + "Anzeigen.Dat", dir + "anzeigen.dat"}));
    Write("Sulvara.use", "d");
    EXPECT_EQ(sys::CaseVariants(dir + "SULVARA.USE"), std::vector<std::string>{dir + "Sulvara.use"});
    // A missing name, the folder itself and ".." have no entry name to match, so each gives an
    // empty list.
    EXPECT_TRUE(sys::CaseVariants(dir + "none").empty());
    EXPECT_TRUE(sys::CaseVariants(dir).empty());
    EXPECT_TRUE(sys::CaseVariants(dir + "..").empty());
}

TEST_F(FindFileTest, NothingWhenMissing) {
    EXPECT_EQ(sys::FindFile(dir, "none"), "");
    // An empty name or a missing folder gives "" rather than an error.
    EXPECT_EQ(sys::FindFile(dir, ""), "");
    EXPECT_EQ(sys::FindFile(dir + "no-such-dir/", "x"), "");
    EXPECT_FALSE(sys::FileExists(dir + "none"));
}

// ---- First line (configuration rule)

struct FirstLineCase {
    const char* name;
    std::string bytes;
    std::string line;
};

using ReadFirstLineTest = TempDir;

// The line ends at the first LF within the first 512 bytes, and the one byte before that LF is
// dropped. That is why "PALETTE=7\n" loses its 7. A Ctrl-Z ends the line only when no such LF
// exists, and with neither the result is empty. Example: 510 'a' plus CR LF puts the LF at byte
// 512 and keeps all 510; 600 'a' puts it past byte 512 and gives "".
TEST_F(ReadFirstLineTest, FollowsTheConfigurationRule) {
    const std::vector<FirstLineCase> cases = {
        {"cr lf", "PALETTE=7\r\nX\r\n", "PALETTE=7"},
        {"lf only loses the last character", "PALETTE=7\nX", "PALETTE="},
        {"lf first", "\nPALETTE=7\r\n", ""},
        {"no line end, no ctrl-z", "PALETTE=7", ""},
        {"ctrl-z without lf", "PALETTE=7\x1A rest", "PALETTE=7"},
        {"ctrl-z before the lf does not count", "AB\x1A" "CD\r\n", "AB\x1A" "CD"},
        {"lf beyond 512 bytes", std::string(600, 'a') + "\r\n", ""},
        {"lf at byte 512", std::string(510, 'a') + "\r\n", std::string(510, 'a')},
        {"ctrl-z beyond 512 bytes", std::string(512, 'a') + "\x1A", ""},
        {"empty file", "", ""},
        {"bytes above 127 kept", "\x84\x94\x81\r\n", "\x84\x94\x81"},
    };
    for (const FirstLineCase& c : cases) {
        EXPECT_EQ(sys::ReadFirstLine(Write("f", c.bytes)), c.line) << c.name;
    }
}

// A file that cannot be opened or read, including a directory, gives "".
TEST_F(ReadFirstLineTest, EmptyWhenUnreadable) {
    EXPECT_EQ(sys::ReadFirstLine(dir + "missing"), "");
    EXPECT_EQ(sys::ReadFirstLine(dir), "");  // a directory
}

// ---- DOS text lines

std::vector<std::string> ReadLines(const std::string& path, int* error = nullptr) {
    // Besides collecting lines, this checks that a read after the end still fails and that closing
    // sets fd to -1. The error is copied out before the reader is closed.
    sys::TextReader reader;
    EXPECT_TRUE(sys::OpenTextReader(reader, path));
    std::vector<std::string> lines;
    std::string line;
    while (sys::ReadTextLine(reader, line)) lines.push_back(line);
    EXPECT_FALSE(sys::ReadTextLine(reader, line));  // stays at the end
    if (error != nullptr) *error = reader.error;
    sys::CloseTextReader(reader);
    EXPECT_EQ(reader.fd, -1);
    return lines;
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

using TextReaderTest = TempDir;

// A CR ends a line, and an LF right after it is swallowed. An LF without a CR in front stays in
// the line. Ctrl-Z ends both the line and the file. A last line without a CR still counts, but
// nothing after the final CR LF makes an extra empty line.
TEST_F(TextReaderTest, LineEnds) {
    const std::vector<TextCase> cases = {
        {"cr lf", "a\r\nb\r\n", {"a", "b"}},
        {"cr alone", "a\rb\r", {"a", "b"}},
        {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
        {"lf cr", "a\n\rb", {"a\n", "b"}},
        {"lone lf stays in the line", "a\nb\r\n", {"a\nb"}},
        {"only an lf", "\n", {"\n"}},
        {"last line without cr", "a\r\nlast", {"a", "last"}},
        {"empty lines count", "\r\n\r\n", {"", ""}},
        {"ctrl-z ends line and file", "a\x1A" "b\r\nc\r\n", {"a"}},
        {"ctrl-z at a line start", "a\r\n\x1A" "b\r\n", {"a"}},
        {"ctrl-z first", "\x1A" "a", {}},
        {"empty file", "", {}},
        {"bytes above 127 and tabs kept", "\x84\t\xDB\r\n", {"\x84\t\xDB"}},
        {"nul kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ReadLines(Write("t", c.bytes)), c.lines) << c.name;
    }
}

TEST_F(TextReaderTest, LinesAcrossReadBlocks) {
    // Read blocks are a few KiB; put a CR at the end of one power-of-two block and its LF at the start of
    // the next, and a line longer than any block.
    std::string longLine(100000, 'x');
    // For cut 4096, 4095 bytes of 'a' put the CR at offset 4095 and its LF at 4096, on either side
    // of a block edge. If the reader forgot the CR across the refill, the next line would start
    // with the LF.
    for (std::size_t cut : {4096u, 8192u, 16384u, 32768u, 65536u}) {
        std::string first(cut - 1, 'a');
        std::vector<std::string> lines = ReadLines(Write("b", first + "\r\nb\r\n" + longLine + "\r\nend"));
        ASSERT_EQ(lines.size(), 4u) << cut;
        EXPECT_EQ(lines[0], first);
        EXPECT_EQ(lines[1], "b");
        EXPECT_EQ(lines[2], longLine);
        EXPECT_EQ(lines[3], "end");
    }
}

// A directory opens, but reading it fails; the reader then yields no lines and keeps EISDIR in its
// error field.
TEST_F(TextReaderTest, ReadErrorEndsWithTheErrno) {
    int error = 0;
    EXPECT_TRUE(ReadLines(dir, &error).empty());  // reading a directory fails
    EXPECT_EQ(error, EISDIR);
}

// A failed open leaves the cause in errno.
TEST_F(TextReaderTest, OpenFailsForAMissingFile) {
    sys::TextReader reader;
    EXPECT_FALSE(sys::OpenTextReader(reader, dir + "missing"));
    EXPECT_EQ(errno, ENOENT);
}

// Several errno values fold into one DOS number: the permission, read-only and busy cases all give
// 5, and both ENOSPC and EFBIG give 101.
TEST(DosErrorFromErrno, MapsToDosNumbers) {
    const std::vector<std::pair<int, int>> cases = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EROFS, 5},
        {EBUSY, 5},  {ETXTBSY, 5}, {EBADF, 6},  {ENOSPC, 101}, {EFBIG, 101}, {EIO, 100},
    };
    for (auto [err, dos] : cases) EXPECT_EQ(sys::DosErrorFromErrno(err), dos) << err;
}

}  // namespace
