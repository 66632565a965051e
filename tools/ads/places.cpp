// Places: finding a reader's Ad file and its form, opening both for reading, and what the form's fields
// are called.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "ads/ads.h"
#include "ads/internal.h"
#include "sys/sys.h"

namespace ads {
namespace {

// The names the program uses; files are matched without regard to case, as on DOS.
constexpr std::string_view kAdFileName = "anzeigen.dat";
// The form is found under this name beside the Ad file unless --form names another.
constexpr std::string_view kFormName = "Sulvara.use";
// Nr and Datei are taken names in FieldNames, so no field label can take them.
constexpr std::string_view kNumberName = "Nr";
constexpr std::string_view kFileName = "Datei";

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the folder holds anything (a file, a folder, ...) under `name`, without regard to case.
bool HasEntryNamed(const std::string& folder, std::string_view name) {
    // This overload reports errors in `error` instead of throwing, so a folder that cannot be read
    // simply has no entry. An empty folder means ".".
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        if (sys::EqualIgnoringAsciiCase(entry.path().filename().string(), name)) return true;
    }
    return false;
}

std::string AsFolder(const std::string& path) {
    // An empty path stays empty, so appending a file name gives a name in the current folder.
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    // An all-blank text gives an empty string.
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The text in front of field `i` on its line, after the field before it on the same line.
std::string LabelOf(const store::FormTemplate& form, std::size_t i) {
    // The label runs from just after the previous field on the same row up to the "<" in front of
    // this field. Both come from the 1-based Column. For example, for the line "Name: <xxxx>" with
    // Column 8, `to` is 6, so line[0, 6) is "Name: ", which gives "Name".
    const int row = form.Fields[i].Row;
    if (row < 1 || row > form.LineCount()) return "";
    const std::string& line = form.FormLines[static_cast<std::size_t>(row - 1)];
    std::size_t from = 0;
    for (std::size_t k = 0; k < i; ++k) {
        const store::Field& before = form.Fields[k];
        // The start skips the earlier field's mask and the one character after it.
        if (before.Row == row) from = static_cast<std::size_t>(before.Column - 1) + before.Mask.size() + 1;
    }
    const std::size_t to = static_cast<std::size_t>(std::max(form.Fields[i].Column - 2, 0));  // the "<"
    // Fields that sit right next to each other, or a field beyond the end of its line, have no
    // label.
    if (from >= to || from >= line.size()) return "";
    std::string label = Trimmed(std::string_view(line).substr(from, to - from));
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

// What a store's outcome says to a reader of the tool's messages.
Failure FailureOf(const store::Outcome& outcome) {
    // The store's message is in CP437 and is turned into UTF-8 for the terminal.
    if (outcome.error.failed()) return outcome.error;
    return ToUtf8(outcome.message);
}

}  // namespace

Failure OpenPlace(const std::string& place, const std::string& formPath, Place& opened) {
    // Closing first means an opened Place that is reused keeps no file or count from before.
    ClosePlace(opened);
    const bool folder = place.empty() || IsDirectory(place);
    const std::string adPath = folder ? AsFolder(place) + std::string(kAdFileName) : place;
    // The Ad file first: when it is missing, the form beside it is missing because of it.
    store::AdFile probe;
    // A probe with record length 1 tells a missing Ad file apart from a missing form, before the
    // form that fixes the record length has been read.
    store::Outcome found = store::OpenAdFileForReading(adPath, 1, probe);
    store::CloseAdFile(probe);
    if (!found.ok()) {
        // The folder-specific message is used only when the folder holds nothing of that name in
        // any case; otherwise the store's own reason is reported.
        if (folder && !HasEntryNamed(AsFolder(place), kAdFileName)) {
            return (place.empty() ? std::string("im aktuellen Ordner") : "im Ordner " + place) +
                   " gibt es keine Anzeigendatei (ANZEIGEN.DAT)";
        }
        return FailureOf(found);
    }
    const std::string form = formPath.empty() ? sys::SplitPath(adPath).dir + std::string(kFormName) : formPath;
    if (store::Outcome read = store::ReadFormTemplate(form, opened.form); !read.ok()) return FailureOf(read);
    // The file is opened again, this time with the form's record length.
    if (store::Outcome open = store::OpenAdFileForReading(adPath, opened.form.RecordLength(), opened.file); !open.ok()) {
        return FailureOf(open);
    }
    opened.name = opened.file.path;
    if (sys::Error length = store::ReadAdFileLength(opened.file, opened.length); length.failed()) return length;
    // The ad count comes from the file's length and the form's record length.
    opened.count = store::AdCountForLength(opened.length, opened.form.RecordLength());
    return {};
}

void ClosePlace(Place& place) {
    store::CloseAdFile(place.file);
    place = Place{};
}

// Names are the fields' labels, or "Feld N" when a label is empty. A name already taken gets " 2",
// " 3" and so on. For example, two fields labelled "Text" become "Text" and "Text 2", and a field
// labelled "Nr" becomes "Nr 2".
std::vector<std::string> FieldNames(const store::FormTemplate& form) {
    std::set<std::string> taken{std::string(kNumberName), std::string(kFileName)};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < form.Fields.size(); ++i) {
        std::string name = LabelOf(form, i);
        if (name.empty()) name = "Feld " + std::to_string(i + 1);
        std::string unique = name;
        for (int n = 2; taken.count(unique) != 0; ++n) unique = name + " " + std::to_string(n);
        taken.insert(unique);
        names.push_back(unique);
    }
    return names;
}

// Every place is compared with the first: field count first, then each field's width and name. The
// first difference found is described in the result, and an empty result means all the forms
// match.
std::string SameFields(std::span<const Place> places) {
    if (places.empty()) return "";
    const Place& first = places.front();
    const std::vector<std::string> firstNames = FieldNames(first.form);
    for (const Place& other : places.subspan(1)) {
        std::string difference;
        const std::vector<std::string> names = FieldNames(other.form);
        if (other.form.FieldCount() != first.form.FieldCount()) {
            difference = std::to_string(other.form.FieldCount()) + " statt " + std::to_string(first.form.FieldCount()) +
                         " Felder";
        }
        // Fields are compared only when the counts are equal, so both forms have a field at every
        // index i.
        for (std::size_t i = 0; difference.empty() && i < names.size(); ++i) {
            const int width = other.form.Fields[i].Width(), firstWidth = first.form.Fields[i].Width();
            if (width != firstWidth) {
                difference = "Feld " + std::to_string(i + 1) + " ist " + std::to_string(width) + " statt " +
                             std::to_string(firstWidth) + " Zeichen breit";
            } else if (names[i] != firstNames[i]) {
                difference = "Feld " + std::to_string(i + 1) + " heißt „" + ToUtf8(names[i]) + "“ statt „" +
                             ToUtf8(firstNames[i]) + "“";
            }
        }
        if (!difference.empty()) {
            return other.name + ": das Formular hat andere Felder als das von " + first.name + " (" + difference +
                   "); solche Dateien lassen sich nicht in eine Tabelle exportieren";
        }
    }
    return "";
}

bool IsBlankRecord(std::string_view record) {
    // An empty record also counts as blank.
    return record.find_first_not_of(' ') == std::string_view::npos;
}

Failure NoSuchAd(const Place& place, std::int32_t n) {
    return place.name + ": Anzeige " + std::to_string(n) + " gibt es nicht, die Datei hat " +
           (place.count == 1 ? std::string("eine Anzeige") : std::to_string(place.count) + " Anzeigen");
}

Failure CheckRange(const Place& place, const Range& range) {
    // A limit of 0 means it was not given and passes; a negative limit or one beyond the count is
    // an ad that does not exist.
    if (range.from < 0 || range.from > place.count) return NoSuchAd(place, range.from);
    if (range.to < 0 || range.to > place.count) return NoSuchAd(place, range.to);
    // The order is checked only when both limits are set.
    if (range.from > 0 && range.to > 0 && range.from > range.to) {
        return "--from " + std::to_string(range.from) + " liegt hinter --to " + std::to_string(range.to);
    }
    return {};
}

}  // namespace ads
