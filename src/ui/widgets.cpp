// Hot-key buttons, the one-line text input and the message window. (The scroll bar lives with the mouse
// code.) The buttons and the input draw in the attributes already on screen and clip at the screen edges.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/internal.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace ui {

namespace {

using detail::CellAt;
using detail::OnScreen;

void PutChar(int row, int col, std::uint8_t ch) {
    if (OnScreen(row, col)) CellAt(row, col).ch = ch;
}

// Writes the characters from (row, col) on, on that row only, keeping the cells' attributes.
void PutChars(int row, int col, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        PutChar(row, col + static_cast<int>(i), static_cast<std::uint8_t>(text[i]));
    }
}

// ---- Hot-key button

// The raised frame: ┌─╖ │ ║ ╘═╝.
constexpr std::uint8_t kButtonTopLeft = sys::cp437::SingleTopLeft, kButtonTop = sys::cp437::SingleHorizontal;
constexpr std::uint8_t kButtonTopRight = sys::cp437::VDoubleTopRight;
constexpr std::uint8_t kButtonLeft = sys::cp437::SingleVertical, kButtonRight = sys::cp437::DoubleVertical;
constexpr std::uint8_t kButtonBottomLeft = sys::cp437::HDoubleBottomLeft, kButtonBottom = sys::cp437::DoubleHorizontal;
constexpr std::uint8_t kButtonBottomRight = sys::cp437::DoubleBottomRight;
constexpr Attr kBrightForeground = 0x08;  // the bit that makes a foreground colour 0..7 its bright form

void DrawButtonFrame(int row, int col, int width) {
    const int right = col + width - 1;
    for (int c = col + 1; c < right; ++c) {
        PutChar(row, c, kButtonTop);
        PutChar(row + 2, c, kButtonBottom);
    }
    PutChar(row, col, kButtonTopLeft);
    PutChar(row, right, kButtonTopRight);
    PutChar(row + 1, col, kButtonLeft);
    PutChar(row + 1, right, kButtonRight);
    PutChar(row + 2, col, kButtonBottomLeft);
    PutChar(row + 2, right, kButtonBottomRight);
}

// ---- One-line text input

// The end of text, but never past the last column (the line input's cursor stays inside it).
int LastTextColumn(const std::string& text) {
    return std::min(sys::EndOfText(text), static_cast<int>(text.size()) - 1);
}

// To the next word's first character; without one, to the end of text, but never back.
int WordRight(const std::string& text, int cursor) {
    const int next = sys::NextWordStart(text, cursor);
    if (next < static_cast<int>(text.size())) return next;
    return std::max(LastTextColumn(text), cursor);
}

void DeleteAt(std::string& text, int pos) {
    text.erase(static_cast<std::size_t>(pos), 1);
    text.push_back(' ');
}

struct LineEdit {
    std::string& text;
    const std::string original;
    int cursor = 0;
    bool insert = true;
};

void PutCharacter(LineEdit& e, std::uint8_t ch) {
    const int last = static_cast<int>(e.text.size()) - 1;
    if (last < 0) return;
    if (e.insert) {
        e.text.insert(e.text.begin() + e.cursor, static_cast<char>(ch));
        e.text.pop_back();  // the last character of the field is lost
    } else {
        e.text[static_cast<std::size_t>(e.cursor)] = static_cast<char>(ch);
    }
    e.cursor = std::min(e.cursor + 1, last);
}

// Acts on a key with a character code; false when it ends the input.
bool CharacterKey(LineEdit& e, std::uint8_t ch) {
    const std::size_t length = e.text.size();
    switch (ch) {
    case keys::Enter.ch:
    case keys::Esc.ch:
        return false;
    case keys::Backspace.ch:
        if (e.cursor > 0) DeleteAt(e.text, --e.cursor);
        break;
    case keys::CtrlY.ch:  // clear the field
        e.text.assign(length, ' ');
        e.cursor = 0;
        break;
    case keys::CtrlU.ch:  // the text the input began with
        e.text = e.original;
        e.cursor = 0;
        break;
    default: PutCharacter(e, ch); break;
    }
    return true;
}

// Acts on a key without character code; unknown ones are ignored.
void ExtendedKey(LineEdit& e, std::uint8_t scan, int row, int col) {
    const int last = static_cast<int>(e.text.size()) - 1;
    if (last < 0) return;
    switch (scan) {
    case keys::Click.scan:
        if (PressRow() == row && PressCol() >= col && PressCol() <= col + last) e.cursor = PressCol() - col;
        break;
    case keys::Left.scan: e.cursor = std::max(e.cursor - 1, 0); break;
    case keys::Right.scan: e.cursor = std::min(e.cursor + 1, last); break;
    case keys::Home.scan: e.cursor = 0; break;
    case keys::End.scan: e.cursor = LastTextColumn(e.text); break;
    case keys::CtrlLeft.scan: e.cursor = sys::WordLeft(e.text, e.cursor); break;
    case keys::CtrlRight.scan: e.cursor = WordRight(e.text, e.cursor); break;
    case keys::Del.scan: DeleteAt(e.text, e.cursor); break;
    case keys::Ins.scan: e.insert = !e.insert; break;
    default: break;
    }
}

// Puts back the zones and the cursor switch however the input ends (headless tests can end a wait by
// throwing).
struct LineInputScope {
    int zonesBefore;
    ~LineInputScope() {
        SetZoneCount(zonesBefore);
        CursorSwitch(0);
    }
};

// The rows of a message window: the lines broken into rows of `width` columns, blank rows up to `leastRows`,
// at most `mostRows` (the last one shown then ends in "...").
std::vector<std::string> MessageRows(std::span<const std::string> lines, int width, int leastRows, int mostRows) {
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        for (std::string_view row : detail::BreakIntoRows(line, static_cast<std::size_t>(width), detail::Encoding::Cp437))
            rows.emplace_back(row);
    if (static_cast<int>(rows.size()) > mostRows) {
        constexpr std::string_view kCut = "...";
        rows.resize(static_cast<std::size_t>(mostRows));
        rows.back() = rows.back().substr(0, static_cast<std::size_t>(width) - kCut.size()) + std::string(kCut);
    }
    if (static_cast<int>(rows.size()) < leastRows) rows.resize(static_cast<std::size_t>(leastRows));
    return rows;
}

}  // namespace

void HotKeyButton(int row, int col, std::string_view label, std::string_view caption,
                  std::uint8_t highlight, KeyPair key) {
    const int width = static_cast<int>(caption.size()) + 2;
    DrawButtonFrame(row, col, width);
    // The label sits on the top edge between the corners.
    PutChars(row, col + 1, label.substr(0, std::min<std::size_t>(label.size(), caption.size())));
    PutChars(row + 1, col + 1, caption);
    if (highlight != 0) {
        for (std::size_t i = 0; i < caption.size(); ++i) {
            const int c = col + 1 + static_cast<int>(i);
            if (static_cast<std::uint8_t>(caption[i]) == highlight && OnScreen(row + 1, c)) {
                CellAt(row + 1, c).attr |= kBrightForeground;
            }
        }
    }
    AddClickZone(row, col, 3, width, key);
}

KeyPair LineInput(int row, int col, std::string& text) {
    LineEdit e{text, text};
    const int width = static_cast<int>(text.size());
    LineInputScope scope{ZoneCount()};
    // Presses in the field come back as the click key; with no zone left to register, only keys count.
    const int zones = (width > 0 && AddClickZone(row, col, 1, width, keys::Click)) ? 1 : 0;
    CursorSwitch(1);
    for (;;) {
        PutChars(row, col, e.text);
        SetCursor(std::clamp(row, 1, kRows), std::clamp(col + e.cursor, 1, kCols));
        ShowEditMode(e.insert ? EditMode::Insert : EditMode::Overwrite);
        WaitInput(zones);
        const KeyPair key = ReadKey();
        if (IsKeylessChar(key)) {
            PutCharacter(e, key.ch);  // § (21, 0) is no Ctrl+U, ← (27, 0) no ESC
        } else if (!IsExtendedKey(key)) {
            if (!CharacterKey(e, key.ch)) return key;
        } else {
            ExtendedKey(e, key.scan, row, col);
        }
    }
}

void ShowMessage(const MessageWindow& window, std::span<const std::string> lines, std::string_view prompt) {
    // Frame, blank row, rows, prompt, blank rows under it, frame; 2 blank columns inside the frame each side.
    constexpr int kMarginColumns = 4, kRowsBesideText = 4;
    constexpr int kHighestTop = 2, kLowestBottom = kRows - 1;  // the shadow needs the row below
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int width = std::clamp(static_cast<int>(longest) + kMarginColumns, window.narrowest, window.widest);
    const int fixedRows = kRowsBesideText + window.blankRowsUnderPrompt;
    const std::vector<std::string> rows = MessageRows(lines, width - kMarginColumns, window.leastRows,
                                                      kLowestBottom - kHighestTop + 1 - fixedRows);
    const int height = fixedRows + static_cast<int>(rows.size());
    const int top = std::min(window.top, kLowestBottom - height + 1);
    const int left = window.left != 0 ? window.left : (kCols - width) / 2 + 1;
    if (!OpenWindow(top, left, height, width, window.colour, frame::HDouble, shadow::RightBelow)) return;
    int line = 2;
    for (const std::string& row : rows) WindowText(line++, row);
    WindowText(line, prompt);
    // Why: docs/behaviour.md#keys-typed-before-a-message
    FlushKeyboard();
    ReadKey();
    CloseWindow();
}

}  // namespace ui
