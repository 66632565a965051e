// The xlsx export: the rows of ExportSheet into a workbook of libxlsxwriter, and the file it goes into.
#include "ads/xlsx.h"

#include "ads/internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "sys/sys.h"

namespace ads {
namespace {

constexpr const char* kSheetName = "Anzeigen";
constexpr double kMaxColumnWidth = 80;  // characters; a longer text wraps or runs on when the cell is opened
constexpr double kWidthSlack = 2;       // a little room beside the widest text
constexpr double kBoldSlack = 1.1;      // a bold header is a little wider


// The widest line of a text, in characters.
std::size_t WidestLine(std::string_view utf8) {
    std::size_t widest = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = utf8.find('\n', start);
        widest = std::max(widest, CharactersOf(utf8.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return widest;
        start = end + 1;
    }
}

// libxlsxwriter, loaded when an xlsx file is written and not before: the libraries it needs (zip, zlib, a
// crypto library) would cost every other command 2 MiB of memory at its start.
#define SULVARA_XLSX_FUNCTIONS(F) \
    F(workbook_new_opt) \
    F(workbook_add_worksheet) \
    F(workbook_add_format) \
    F(workbook_close) \
    F(format_set_bold) \
    F(format_set_num_format) \
    F(format_set_text_wrap) \
    F(format_set_align) \
    F(worksheet_write_string) \
    F(worksheet_write_number) \
    F(worksheet_freeze_panes) \
    F(worksheet_set_column)

struct XlsxLibrary {
#define SULVARA_XLSX_POINTER(name) decltype(&::name) name = nullptr;
    SULVARA_XLSX_FUNCTIONS(SULVARA_XLSX_POINTER)
#undef SULVARA_XLSX_POINTER
};

// The library's functions, or null with the German reason in `failure`.
const XlsxLibrary* Library(Failure& failure) {
    static XlsxLibrary library;
    static std::string missing = [] {
        void* handle = dlopen(SULVARA_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return std::string("xlsx braucht die Bibliothek " SULVARA_XLSXWRITER_SONAME " (Debian: libxlsxwriter4), die "
                               "sich nicht laden l\xC3\xA4sst");
        }
#define SULVARA_XLSX_LOAD(name) \
        library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
        if (library.name == nullptr) return std::string("der Bibliothek " SULVARA_XLSXWRITER_SONAME " fehlt " #name);
        SULVARA_XLSX_FUNCTIONS(SULVARA_XLSX_LOAD)
#undef SULVARA_XLSX_LOAD
        return std::string();
    }();
    if (!missing.empty()) {
        failure = missing;
        return nullptr;
    }
    return &library;
}

// libxlsxwriter says what fails in English on standard error; this tool says it in German. While it works
// on the file, its standard error goes nowhere.
class QuietLibrary {
public:
    QuietLibrary() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietLibrary() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

private:
    int saved_ = -1;
};

// ---------------------------------------------------------------------------------------------------------
// The file the workbook goes into. A zip is written with seeks, so it must be a regular file: standard
// output, a FIFO or a device cannot take it. (When the tools share one routine for the files they write,
// TargetOf, StartUnfinished, PutInPlace and Discard are what it replaces.)

struct Target {
    std::string path;    // the file to replace or create (a link resolved)
    std::string folder;  // its folder, ending with '/', for the temporary files
    mode_t mode = 0;     // the permissions it is to have
};

Failure TargetOf(const std::string& given, Target& target) {
    if (given == "-") return "xlsx kann nicht in die Standardausgabe: eine xlsx-Datei wird mit Spr\xC3\xBCngen geschrieben; bitte -o DATEI";
    struct stat st {};
    target.path = given;
    if (stat(given.c_str(), &st) == 0) {
        if (char* real = realpath(given.c_str(), nullptr)) {
            target.path = real;
            free(real);
        }
        if (S_ISDIR(st.st_mode)) return Quoted(given) + " ist ein Ordner; -o braucht den Namen einer Datei, etwa " + (given.back() == '/' ? given : given + "/") + "anzeigen.xlsx";
        if (S_ISFIFO(st.st_mode)) return Quoted(given) + " ist eine benannte Pipe (FIFO): eine xlsx-Datei wird mit Spr\xC3\xBCngen geschrieben und braucht eine Datei";
        if (!S_ISREG(st.st_mode)) return Quoted(given) + " ist keine Datei (ein Ger\xC3\xA4t oder Socket): eine xlsx-Datei braucht eine Datei";
        target.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Quoted(given) + " l\xC3\xA4sst sich nicht pr\xC3\xBC" "fen: " + ToUtf8(sys::SystemErrorText(errno));
    } else {
        struct stat link {};
        if (lstat(given.c_str(), &link) == 0) return Quoted(given) + " ist ein symbolischer Link, der ins Leere zeigt";
        const mode_t umaskBits = umask(0);
        umask(umaskBits);
        target.mode = 0666 & ~umaskBits;
    }
    const sys::PathParts parts = sys::SplitPath(target.path);
    if (parts.name.empty()) return Quoted(given) + " nennt keine Datei";
    target.folder = parts.dir.empty() ? "./" : parts.dir;
    struct stat folder {};
    if (stat(target.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return "den Ordner " + Quoted(target.folder) + " f\xC3\xBCr " + Quoted(given) + " gibt es nicht";
    }
    return {};
}

// The workbook's file while it is written: an unnamed file in the target's folder, which an interrupt or a
// crash leaves nowhere; it gets a name only when it is complete. Where the file system has no unnamed
// files, a hidden name beside the target, removed again on a failure.
struct Unfinished {
    int fd = -1;       // the unnamed file
    std::string path;  // what the library writes to: /proc/self/fd/N, or the hidden name
};

Failure StartUnfinished(const Target& target, Unfinished& file) {
    file.fd = open(target.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file.fd >= 0) {
        file.path = "/proc/self/fd/" + std::to_string(file.fd);
        return {};
    }
    file.path = target.folder + "." + sys::SplitPath(target.path).name + ".XXXXXX";
    const int fd = mkostemp(file.path.data(), O_CLOEXEC);
    if (fd < 0) {
        file.path.clear();
        return "im Ordner " + Quoted(target.folder) + " l\xC3\xA4sst sich keine Datei anlegen: " + ToUtf8(sys::SystemErrorText(errno));
    }
    close(fd);
    return {};
}

void Discard(Unfinished& file) {
    if (file.fd >= 0) close(file.fd);
    else if (!file.path.empty()) unlink(file.path.c_str());
    file = Unfinished{};
}

// The finished workbook on the disk and under the target's name, in place of what was there.
Failure PutInPlace(Unfinished& file, const Target& target) {
    const auto failed = [&](int err) -> Failure {
        Discard(file);
        return Quoted(target.path) + " l\xC3\xA4sst sich nicht schreiben: " + ToUtf8(sys::SystemErrorText(err));
    };
    std::string named = file.path;
    if (file.fd >= 0) {
        if (fchmod(file.fd, target.mode) != 0 || fdatasync(file.fd) != 0) return failed(errno);
        // A hidden name first (a name taken meanwhile is not replaced), then the target's.
        const std::string base = target.folder + "." + sys::SplitPath(target.path).name + "." + std::to_string(getpid()) + "-";
        for (int attempt = 0;; ++attempt) {
            named = base + std::to_string(attempt);
            if (linkat(AT_FDCWD, file.path.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST || attempt > 100) return failed(errno);
        }
        close(file.fd);
        file.fd = -1;
        file.path = named;
    } else {
        const int fd = open(named.c_str(), O_RDONLY | O_CLOEXEC);
        const int err = fd < 0 || fchmod(fd, target.mode) != 0 || fdatasync(fd) != 0 ? errno : 0;
        if (fd >= 0) close(fd);
        if (err != 0) return failed(err);
    }
    if (rename(named.c_str(), target.path.c_str()) != 0) return failed(errno);
    file = Unfinished{};
    return {};
}

// ---------------------------------------------------------------------------------------------------------

// The sheet of one workbook, made when its header comes: until then nothing is written.
class XlsxSheet : public Sheet {
public:
    XlsxSheet(const XlsxLibrary& library, const Target& target) : lib_(&library), target_(target) {}

    std::int64_t MaxRows() const override { return LXW_ROW_MAX; }

    Failure Header(const std::vector<std::string>& names) override {
        if (Failure failure = Create(); failure.failed()) return failure;
        withFile_ = !names.empty() && names.front() == "Datei";
        widths_.assign(names.size(), 0);
        for (std::size_t c = 0; c < names.size(); ++c) {
            lib_->worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(c), names[c].c_str(), header_);
            widths_[c] = kBoldSlack * static_cast<double>(CharactersOf(names[c]));
        }
        lib_->worksheet_freeze_panes(sheet_, 1, 0);
        return {};
    }

    Failure Row(std::string_view file, std::int32_t number, const std::vector<std::string>& cells) override {
        ++row_;
        lxw_col_t column = 0;
        if (withFile_) {
            file_.assign(file);
            Write(column++, file_, text_);
        }
        lib_->worksheet_write_number(sheet_, row_, column, number, nullptr);
        widths_[column] = std::max(widths_[column], static_cast<double>(std::to_string(number).size()));
        ++column;
        for (const std::string& cell : cells) {
            Write(column++, cell, cell.find('\n') != std::string::npos ? wrapped_ : text_);
        }
        return {};
    }

    // Closes the workbook (the columns as wide as their widest text) and gives it the target's name; after a
    // failure (`failed`, or one here) removes what was written.
    Failure Finish(Failure failure) {
        if (workbook_ != nullptr) {
            for (std::size_t c = 0; c < widths_.size(); ++c) {
                lib_->worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                     std::min(kMaxColumnWidth, widths_[c] + kWidthSlack), nullptr);
            }
            // The rows went into the library's temporary file, whose writes it does not check: a full disk
            // there would leave a cut sheet in a file that looks whole.
            errno = 0;
            if (!failure.failed() && sheet_->optimize_tmpfile != nullptr &&
                (std::fflush(sheet_->optimize_tmpfile) != 0 || std::ferror(sheet_->optimize_tmpfile) != 0)) {
                failure = Quoted(target_.path) + ": " + WhatFailed(LXW_ERROR_CREATING_TMPFILE, errno);
            }
            errno = 0;
            QuietLibrary quiet;
            const lxw_error closed = lib_->workbook_close(workbook_);
            workbook_ = nullptr;
            if (closed != LXW_NO_ERROR && !failure.failed()) failure = Quoted(target_.path) + ": " + WhatFailed(closed, errno);
            if (!failure.failed()) failure = PutInPlace(unfinished_, target_);
        }
        if (failure.failed()) Discard(unfinished_);
        return failure;
    }

private:
    Failure Create() {
        if (Failure failure = StartUnfinished(target_, unfinished_); failure.failed()) return failure;
        // The library's temporary files beside the target, not in a TMPDIR that may be held in memory.
        folder_ = target_.folder;
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        options.tmpdir = folder_.data();
        {
            QuietLibrary quiet;
            workbook_ = lib_->workbook_new_opt(unfinished_.path.c_str(), &options);
        }
        if (workbook_ == nullptr) return Quoted(target_.path) + ": " + WhatFailed(LXW_ERROR_MEMORY_MALLOC_FAILED, 0);
        sheet_ = lib_->workbook_add_worksheet(workbook_, kSheetName);
        header_ = lib_->workbook_add_format(workbook_);
        lib_->format_set_bold(header_);
        lib_->format_set_num_format(header_, "@");
        text_ = lib_->workbook_add_format(workbook_);
        lib_->format_set_num_format(text_, "@");  // text: what is typed into the cell later stays text, too
        lib_->format_set_align(text_, LXW_ALIGN_VERTICAL_TOP);
        wrapped_ = lib_->workbook_add_format(workbook_);
        lib_->format_set_num_format(wrapped_, "@");
        lib_->format_set_text_wrap(wrapped_);
        lib_->format_set_align(wrapped_, LXW_ALIGN_VERTICAL_TOP);
        return {};
    }

    void Write(lxw_col_t column, const std::string& text, lxw_format* format) {
        widths_[column] = std::max(widths_[column], static_cast<double>(WidestLine(text)));
        // An empty field stays an empty cell; every other one is a string, never a number or a formula.
        if (!text.empty()) lib_->worksheet_write_string(sheet_, row_, column, text.c_str(), format);
    }

    static std::string WhatFailed(lxw_error error, int err);

    const XlsxLibrary* lib_;
    const Target& target_;
    Unfinished unfinished_;
    std::string folder_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* header_ = nullptr;
    lxw_format* text_ = nullptr;
    lxw_format* wrapped_ = nullptr;
    bool withFile_ = false;
    lxw_row_t row_ = 0;
    std::vector<double> widths_;
    std::string file_;
};

// What libxlsxwriter's failure means, in German.
std::string XlsxSheet::WhatFailed(lxw_error error, int err) {
    std::string what;
    switch (error) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED: what = "zu wenig Speicher"; break;
        case LXW_ERROR_CREATING_XLSX_FILE: what = "die Datei l\xC3\xA4sst sich nicht anlegen"; break;
        case LXW_ERROR_CREATING_TMPFILE: what = "eine vorl\xC3\xA4ufige Datei l\xC3\xA4sst sich nicht schreiben"; break;
        case LXW_ERROR_READING_TMPFILE: what = "eine vorl\xC3\xA4ufige Datei l\xC3\xA4sst sich nicht lesen"; break;
        default: what = "Schreibfehler"; break;
    }
    if (err != 0) what += " (" + ToUtf8(sys::SystemErrorText(err)) + ")";
    return what;
}

}  // namespace

Failure ExportXlsx(std::span<Place> places, const ExportOptions& options, const std::string& path, const Progress& progress) {
    Target target;
    if (Failure refused = TargetOf(path, target); refused.failed()) return refused;
    Failure missing;
    const XlsxLibrary* library = Library(missing);
    if (library == nullptr) return missing;
    XlsxSheet sheet(*library, target);
    return sheet.Finish(ExportSheet(places, options, sheet, progress));
}

}  // namespace ads
