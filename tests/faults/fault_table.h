// Shared pieces of the fault tables: the ways a call is made to fail, and a table of what came of them.
#pragma once

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "seam.h"

namespace faulttable {

// One way a call fails: an errno at once, a short transfer, or half the bytes and then an errno.
struct Variant {
    const char* name;
    faults::Mode mode;
    int error;
};
inline const std::vector<Variant>& Variants() {
    static const std::vector<Variant> variants = {
        {"ENOSPC", faults::Mode::Fail, ENOSPC}, {"EIO", faults::Mode::Fail, EIO},
        {"EDQUOT", faults::Mode::Fail, EDQUOT}, {"EFBIG", faults::Mode::Fail, EFBIG},
        {"EINTR", faults::Mode::Fail, EINTR},   {"EAGAIN", faults::Mode::Fail, EAGAIN},
        {"short", faults::Mode::Short, 0},      {"half+EIO", faults::Mode::HalfThenFail, EIO},
        {"half+ENOSPC", faults::Mode::HalfThenFail, ENOSPC},
    };
    return variants;
}

inline bool Transfers(faults::Call call) {
    return call == faults::Call::Read || call == faults::Call::Pread || call == faults::Call::Pwrite ||
           call == faults::Call::Write;
}

// Whether the variant makes sense for the call: short and torn transfers only for reads and writes.
inline bool Applies(faults::Call call, const Variant& variant) {
    return variant.mode == faults::Mode::Fail || Transfers(call);
}

// A signal that interrupts a call, and a short transfer, are the system's way of asking again: nothing
// may come of them.
inline bool AskAgain(const Variant& variant) { return variant.error == EINTR || variant.mode == faults::Mode::Short; }

// What came of each call and variant, gathered over the runs, printed as a table.
class Table {
public:
    void Note(faults::Call call, const std::string& file, const std::string& variant, const std::string& outcome) {
        cells_[std::string(faults::NameOf(call)) + " " + file][variant].insert(outcome);
    }
    std::string Text() const {
        std::string text;
        for (const auto& [call, row] : cells_) {
            text += call + ":\n";
            for (const auto& [variant, outcomes] : row) {
                text += "  " + variant + ": ";
                bool first = true;
                for (const std::string& outcome : outcomes) {
                    text += (first ? "" : "; ") + outcome;
                    first = false;
                }
                text += "\n";
            }
        }
        return text;
    }

private:
    std::map<std::string, std::map<std::string, std::set<std::string>>> cells_;
};

// Which earlier calls of the same kind on the same file come before call i of a trace: the fault's skip.
inline int SkipFor(const std::vector<faults::Traced>& trace, std::size_t i) {
    int skip = 0;
    for (std::size_t j = 0; j < i; ++j) skip += trace[j].call == trace[i].call && trace[j].path == trace[i].path;
    return skip;
}

}  // namespace faulttable
