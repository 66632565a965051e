// Check: an Ad file against its form. What the field editor could never have stored is a finding: a byte
// that a segment refuses, a lower-case letter where the segment stores upper case, a literal position
// that does not hold the mask's literal, and control bytes; and a file whose length is not a whole number
// of records, or a journal left by an F10 that was cut short. A field of blanks only is a field never
// entered, and always sound.
#include <charconv>

#include "ads/ads.h"
#include "ads/internal.h"
#include "sys/sys.h"

namespace ads {
namespace {

// What a mask position holds, for the check.
enum class Kind : std::uint8_t { Any, Upper, Number, YesNo, Literal };

Kind KindOf(std::uint8_t maskChar) {
    switch (maskChar) {
        case '#': case '@': return Kind::Number;
        case 'X': case 'L': case 'R': case 'C': return Kind::Upper;
        case '?': return Kind::YesNo;
        default: return store::IsPlaceholder(maskChar) ? Kind::Any : Kind::Literal;
    }
}

// The C0 control bytes and DEL, which no text of an ad should hold. The section sign (0x15) and the
// pilcrow (0x14) of code page 437 share that range, but are characters of German text like any other.
bool IsControl(std::uint8_t byte) {
    constexpr std::uint8_t kPilcrow = 0x14, kSectionSign = 0x15, kDelete = 0x7F;
    return (byte < 0x20 && byte != kPilcrow && byte != kSectionSign) || byte == kDelete;
}

// Whether a segment of `kind` may hold `byte`: what its type accepts, and the blank of a position never
// typed into.
bool Holds(Kind kind, std::uint8_t byte) {
    if (IsControl(byte)) return false;
    switch (kind) {
        case Kind::Number: return (byte >= '0' && byte <= '9') || byte == '-' || byte == ' ';
        case Kind::Upper: return store::UpcaseChar(byte) == byte;
        case Kind::YesNo: return byte == 'J' || byte == 'N' || byte == 'Y' || byte == ' ';
        default: return true;
    }
}

using ByteSet = std::array<bool, 256>;

const std::array<ByteSet, 4>& HoldsTables() {
    static const std::array<ByteSet, 4> tables = [] {
        std::array<ByteSet, 4> t{};
        for (int kind = 0; kind < 4; ++kind) {
            for (int byte = 0; byte < 256; ++byte) t[kind][byte] = Holds(static_cast<Kind>(kind), static_cast<std::uint8_t>(byte));
        }
        return t;
    }();
    return tables;
}

// For each literal byte, the set that holds just it.
const std::array<ByteSet, 256>& LiteralTables() {
    static const std::array<ByteSet, 256> tables = [] {
        std::array<ByteSet, 256> t{};
        for (int byte = 0; byte < 256; ++byte) t[byte][byte] = true;
        return t;
    }();
    return tables;
}

// A field's positions as the sets of bytes each may hold: the quick test of a sound field.
struct FieldRule {
    std::string_view mask;
    std::vector<const ByteSet*> holds;
};

FieldRule RuleFor(std::string_view mask) {
    FieldRule rule{mask, {}};
    for (char m : mask) {
        const auto maskChar = static_cast<std::uint8_t>(m);
        const Kind kind = KindOf(maskChar);
        rule.holds.push_back(kind == Kind::Literal ? &LiteralTables()[maskChar]
                                                   : &HoldsTables()[static_cast<std::size_t>(kind)]);
    }
    return rule;
}

bool IsSound(const FieldRule& rule, std::string_view value) {
    bool sound = true;
    for (std::size_t p = 0; p < value.size(); ++p) sound &= (*rule.holds[p])[static_cast<std::uint8_t>(value[p])];
    return sound || IsBlankRecord(value);
}

std::string Quoted(std::uint8_t byte) { return "„" + ToUtf8(std::string(1, static_cast<char>(byte))) + "“"; }

std::string Hex(std::uint8_t byte) {
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[byte >> 4] + kHex[byte & 15];
}

// The first place of one kind of fault, and how many more there are.
struct Fault {
    std::size_t position = 0;
    std::uint8_t byte = 0;
    int count = 0;
    void Add(std::size_t p, std::uint8_t b) {
        if (count++ == 0) position = p, byte = b;
    }
    std::string More() const {
        if (count == 1) return "";
        return count == 2 ? " (und eine weitere Stelle)" : " (und " + std::to_string(count - 1) + " weitere Stellen)";
    }
};

// A journal beside the Ad file that is not empty, or something at its name: what the program's next start
// does with it.
void ReportJournal(const Place& place, Output& out, CheckResult& result) {
    const store::JournalState journal = store::InspectJournal(place.file, place.form);
    const std::string reason = ToUtf8(journal.reason);
    std::string line;
    if (journal.error.failed()) {
        line = sys::ErrorMessage(journal.error) + "; es kann eine abgebrochene Sicherung (F10) enthalten";
    } else if (journal.kind == store::JournalState::Kind::Pending) {
        line = place.name + ":" + std::to_string(journal.adNumber) + ": die Sicherung (F10) dieser Anzeige wurde "
               "abgebrochen; ihr Satz steht vollst\xC3\xA4ndig in " + journal.path + ", und das Programm schreibt "
               "ihn beim n\xC3\xA4" "chsten Start in die Anzeigendatei";
    } else if (journal.kind == store::JournalState::Kind::Torn) {
        line = journal.path + ": eine abgebrochene Sicherung (F10), die die Anzeigendatei nie erreicht hat; das "
               "Programm verwirft sie beim n\xC3\xA4" "chsten Start";
    } else if (journal.kind == store::JournalState::Kind::Refused) {
        line = journal.path + ": das Journal " + reason + "; das Programm startet so nicht, bis es umbenannt oder "
               "entfernt ist";
    } else if (journal.kind == store::JournalState::Kind::Unusable) {
        line = journal.path + ": kein brauchbarer Eintrag (" + reason + ")" +
               (journal.adNumber > 0 ? "; er war f\xC3\xBCr Anzeige " + std::to_string(journal.adNumber) : "") +
               "; das Programm legt das Journal beim n\xC3\xA4" "chsten Start als " + journal.path +
               ".defekt-\xE2\x80\xA6 beiseite und l\xC3\xA4sst die Anzeigendatei, wie sie ist";
    } else {
        return;
    }
    out.Append(line + "\n");
    ++result.findings;
}

}  // namespace

std::vector<std::string> FieldFindings(std::string_view mask, std::string_view value) {
    if (IsBlankRecord(value)) return {};
    Fault literal, number, upper, yesNo, control;
    char numberType = '#', upperType = 'X';
    for (std::size_t p = 0; p < value.size() && p < mask.size(); ++p) {
        const auto maskChar = static_cast<std::uint8_t>(mask[p]);
        const auto byte = static_cast<std::uint8_t>(value[p]);
        const Kind kind = KindOf(maskChar);
        if (kind == Kind::Literal) {
            if (byte != maskChar) literal.Add(p, byte);
        } else if (IsControl(byte)) {
            control.Add(p, byte);
        } else if (!Holds(kind, byte)) {
            if (kind == Kind::Number) {
                if (number.count == 0) numberType = static_cast<char>(maskChar);
                number.Add(p, byte);
            } else if (kind == Kind::Upper) {
                if (upper.count == 0) upperType = static_cast<char>(maskChar);
                upper.Add(p, byte);
            } else {
                yesNo.Add(p, byte);
            }
        }
    }
    std::vector<std::string> findings;
    const auto at = [](const Fault& f) { return "Stelle " + std::to_string(f.position + 1) + ": "; };
    if (literal.count > 0) {
        findings.push_back(at(literal) + Quoted(literal.byte) + " statt des festen Zeichens " +
                           Quoted(static_cast<std::uint8_t>(mask[literal.position])) + " der Maske" + literal.More());
    }
    if (number.count > 0) {
        findings.push_back(at(number) + Quoted(number.byte) + " in einem Zahlenabschnitt (" + numberType +
                           "), der nur Ziffern und das Minuszeichen nimmt" + number.More());
    }
    if (upper.count > 0) {
        findings.push_back(at(upper) + "Kleinbuchstabe " + Quoted(upper.byte) + " in einem Abschnitt f\xC3\xBCr "
                           "Gro\xC3\x9F" "buchstaben (" + upperType + ")" + upper.More());
    }
    if (yesNo.count > 0) {
        findings.push_back(at(yesNo) + Quoted(yesNo.byte) + " in einem Ja/Nein-Abschnitt (?), der nur J, N und Y "
                           "nimmt" + yesNo.More());
    }
    if (control.count > 0) {
        findings.push_back(at(control) + "Steuerzeichen " + Hex(control.byte) + control.More());
    }
    return findings;
}

CheckResult Check(std::span<Place> places, Output& out, const Progress& progress) {
    CheckResult result;
    std::vector<std::string_view> fields;
    std::vector<FieldRule> rules;
    const Place* rulesOf = nullptr;
    const Range all;
    AdRun run(places, all, out, progress);
    const auto report = [&](const Place& place, std::int32_t ad, std::string_view where, std::string_view message) {
        out.Append(place.name + ":" + std::to_string(ad) + ":" + std::string(where) + " " + std::string(message) + "\n");
        ++result.findings;
    };
    result.failure = run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        if (rulesOf != &place) {
            rules.clear();
            for (const store::Field& field : place.form.Fields) rules.push_back(RuleFor(field.Mask));
            rulesOf = &place;
        }
        store::CutRecord(place.form, record, fields);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (IsSound(rules[i], fields[i])) continue;
            for (const std::string& finding : FieldFindings(rules[i].mask, fields[i])) {
                report(place, number, std::to_string(i + 1) + ":", finding);
            }
        }
    }, [&](const Place& place) {
        ReportJournal(place, out, result);
        // The end of the file, after its last complete record.
        const std::int64_t recordLength = place.file.RecordLength;
        const std::int64_t whole = place.length / recordLength, rest = place.length % recordLength;
        if (rest == 0) return;
        const std::string next = std::to_string(whole + 1);
        std::string what = "die letzten " + std::to_string(rest) + " Bytes der Datei sind kein ganzer Satz (" +
                           std::to_string(recordLength) + " Bytes): ";
        what += place.count > whole
                    ? "das Programm z\xC3\xA4hlt sie als Anzeige " + next +
                          " mit und zeigt diese leer; mit F10 dort gesichert, tritt ein ganzer Satz an ihre Stelle"
                    : "das Programm z\xC3\xA4hlt sie nicht mit und \xC3\xBC" "berschreibt sie mit der n\xC3\xA4" "chsten "
                      "neuen Anzeige (Nr. " + next + ")";
        report(place, static_cast<std::int32_t>(whole + 1), "", what);
    });
    return result;
}

}  // namespace ads
