// The screen read back as CP437, through the platform layer's code page table. Kept apart from
// harness.cpp so that a test that never asks for CP437 does not need the platform layer linked.
#include "harness.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace e2e {

std::uint8_t CharCp437(const Session& session, int row, int col) {
    int byte = sys::UnicodeToCp437(session.CellAt(row, col).ch);
    return byte < 0 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(byte);
}

std::string RowCp437(const Session& session, int row) {
    std::string out;
    for (int col = 1; col <= session.Cols(); ++col) out += static_cast<char>(CharCp437(session, row, col));
    return out;
}

}  // namespace e2e
