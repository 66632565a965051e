// The terminal input parser. Accepts what xterm, VTE, tmux/screen, rxvt and the Linux console send:
//   ESC [ ... and ESC O ... cursor, editing and function keys with and without xterm modifiers,
//   ESC [ n ~ keys with rxvt's ^ $ @ finals, the Linux console's ESC [ [ A..E, the keypad in application
//   mode, CSI u and ESC [ 27 ; m ; c ~ keys, ESC-prefixed (Alt) keys, control bytes, UTF-8 text, and
//   SGR (1006), urxvt (1015) and X10 mouse reports.
// Everything else that starts with ESC (focus reports, replies, unknown or over-long sequences) is
// swallowed, never typed.
// Why: docs/behaviour.md#input-that-is-ignored
#include "input.h"
#include "sys/sys.h"

#include <cstdlib>
#include <span>

namespace ui::detail {
namespace {

constexpr std::size_t kMaxSequence = 64;   // longer and still unfinished: dropped up to its final byte
constexpr long kMaxParameter = 99'999'999;
constexpr long kModifyOtherKeys = 27;  // ESC [ 27 ; m ; c ~

// Modifier bits: the xterm modifier parameter less one.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// US-layout scan codes of printable ASCII, from 0x20 on.
constexpr std::uint8_t kAsciiScan[95] = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // p-z {|}~
};

// The keys that have no character: what each gives alone, with Shift, with Ctrl and with Alt.
struct SpecialKey {
    KeyPair plain, shift, ctrl, alt;
};
constexpr SpecialKey kUp{keys::Up, keys::Up, keys::CtrlUp, keys::AltUp};
constexpr SpecialKey kDown{keys::Down, keys::Down, keys::CtrlDown, keys::AltDown};
constexpr SpecialKey kRight{keys::Right, keys::Right, keys::CtrlRight, keys::AltRight};
constexpr SpecialKey kLeft{keys::Left, keys::Left, keys::CtrlLeft, keys::AltLeft};
constexpr SpecialKey kHome{keys::Home, keys::Home, keys::CtrlHome, keys::AltHome};
constexpr SpecialKey kEnd{keys::End, keys::End, keys::CtrlEnd, keys::AltEnd};
constexpr SpecialKey kIns{keys::Ins, keys::Ins, keys::CtrlIns, keys::AltIns};
constexpr SpecialKey kDel{keys::Del, keys::Del, keys::CtrlDel, keys::AltDel};
constexpr SpecialKey kPgUp{keys::PgUp, keys::PgUp, keys::CtrlPgUp, keys::AltPgUp};
constexpr SpecialKey kPgDn{keys::PgDn, keys::PgDn, keys::CtrlPgDn, keys::AltPgDn};
constexpr SpecialKey kCenter{keys::Center, keys::Center, keys::CtrlCenter, keys::Center};  // keypad 5
constexpr SpecialKey kF1{keys::F1, keys::ShiftF1, keys::CtrlF1, keys::AltF1};
constexpr SpecialKey kF2{keys::F2, keys::ShiftF2, keys::CtrlF2, keys::AltF2};
constexpr SpecialKey kF3{keys::F3, keys::ShiftF3, keys::CtrlF3, keys::AltF3};
constexpr SpecialKey kF4{keys::F4, keys::ShiftF4, keys::CtrlF4, keys::AltF4};
constexpr SpecialKey kF5{keys::F5, keys::ShiftF5, keys::CtrlF5, keys::AltF5};
constexpr SpecialKey kF6{keys::F6, keys::ShiftF6, keys::CtrlF6, keys::AltF6};
constexpr SpecialKey kF7{keys::F7, keys::ShiftF7, keys::CtrlF7, keys::AltF7};
constexpr SpecialKey kF8{keys::F8, keys::ShiftF8, keys::CtrlF8, keys::AltF8};
constexpr SpecialKey kF9{keys::F9, keys::ShiftF9, keys::CtrlF9, keys::AltF9};
constexpr SpecialKey kF10{keys::F10, keys::ShiftF10, keys::CtrlF10, keys::AltF10};
constexpr SpecialKey kF11{keys::F11, keys::ShiftF11, keys::CtrlF11, keys::AltF11};
constexpr SpecialKey kF12{keys::F12, keys::ShiftF12, keys::CtrlF12, keys::AltF12};

// A special key named by the final byte of a sequence.
struct FinalKey {
    std::uint8_t final;
    SpecialKey key;
};
// ESC [ X and ESC O X, with or without modifiers.
constexpr FinalKey kLetterKeys[] = {
    {'A', kUp},     {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'E', kCenter}, {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},
};
// rxvt: a cursor key with Shift (ESC [ a) or with Ctrl (ESC O a).
constexpr FinalKey kRxvtCursorKeys[] = {{'a', kUp}, {'b', kDown}, {'c', kRight}, {'d', kLeft}};
// The Linux console's F1 to F5: ESC [ [ A .. E.
constexpr FinalKey kConsoleFunctionKeys[] = {{'A', kF1}, {'B', kF2}, {'C', kF3}, {'D', kF4}, {'E', kF5}};

const SpecialKey* KeyOfFinal(std::span<const FinalKey> table, std::uint8_t final) {
    for (const FinalKey& entry : table)
        if (entry.final == final) return &entry.key;
    return nullptr;
}

// ESC [ n ~: the keys by number, with the modifiers the number stands for besides the key. rxvt and the
// Linux console send Shift+F3..F10 as 25..34.
struct NumberedKey {
    long number;
    SpecialKey key;
    int impliedMods;
};
constexpr NumberedKey kTildeKeys[] = {
    {1, kHome, 0},      {2, kIns, 0},       {3, kDel, 0},       {4, kEnd, 0},       {5, kPgUp, 0},
    {6, kPgDn, 0},      {7, kHome, 0},      {8, kEnd, 0},       {11, kF1, 0},       {12, kF2, 0},
    {13, kF3, 0},       {14, kF4, 0},       {15, kF5, 0},       {17, kF6, 0},       {18, kF7, 0},
    {19, kF8, 0},       {20, kF9, 0},       {21, kF10, 0},      {23, kF11, 0},      {24, kF12, 0},
    {25, kF3, kShift},  {26, kF4, kShift},  {28, kF5, kShift},  {29, kF6, kShift},  {31, kF7, kShift},
    {32, kF8, kShift},  {33, kF9, kShift},  {34, kF10, kShift},
};

const NumberedKey* KeyOfNumber(long number) {
    for (const NumberedKey& entry : kTildeKeys)
        if (entry.number == number) return &entry;
    return nullptr;
}

// ESC O and a letter: the keypad in application mode. The digits carry the scan codes of the cursor keys
// they also are; Enter and TAB depend on the modifiers and are not here.
struct KeypadKey {
    std::uint8_t final;
    KeyPair key;
};
constexpr KeypadKey kKeypadKeys[] = {
    {'p', keys::Keypad0},     {'q', keys::Keypad1},    {'r', keys::Keypad2},     {'s', keys::Keypad3},
    {'t', keys::Keypad4},     {'u', keys::Keypad5},    {'v', keys::Keypad6},     {'w', keys::Keypad7},
    {'x', keys::Keypad8},     {'y', keys::Keypad9},    {'j', keys::KeypadStar},  {'k', keys::KeypadPlus},
    {'l', keys::KeypadComma}, {'m', keys::KeypadMinus}, {'n', keys::KeypadDot},  {'o', keys::KeypadSlash},
    {'X', keys::KeypadEquals},
};

// Alt with a character that has a key of its own for it; Alt with any other character gives the
// character's scan code alone.
struct AltCharKey {
    std::uint8_t ch;
    KeyPair key;
};
constexpr AltCharKey kAltCharKeys[] = {
    {' ', keys::Space}, {'1', keys::Alt1}, {'2', keys::Alt2}, {'3', keys::Alt3}, {'4', keys::Alt4},
    {'5', keys::Alt5},  {'6', keys::Alt6}, {'7', keys::Alt7}, {'8', keys::Alt8}, {'9', keys::Alt9},
    {'0', keys::Alt0},  {'-', keys::AltMinus}, {'=', keys::AltEquals},
};

struct Step {
    std::size_t used = 0;
    bool needMore = false;
};
constexpr Step kNeedMore{0, true};
constexpr Step Used(std::size_t bytes) { return {bytes, false}; }

// The control characters a terminal sends for keys.
constexpr std::uint8_t kNulByte = 0x00, kBackspaceByte = '\b', kTabByte = '\t', kLfByte = '\n', kCrByte = '\r';
constexpr std::uint8_t kEscByte = 0x1B, kDelByte = 0x7F;

std::uint8_t ByteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

void EmitKey(std::vector<InputEvent>& out, KeyPair key) {
    InputEvent event;
    event.kind = InputEvent::Key;
    event.key = key;
    out.push_back(event);
}

KeyPair Special(const SpecialKey& key, int mods) {
    if (mods & kAlt) return key.alt;
    if (mods & kCtrl) return key.ctrl;
    if (mods & kShift) return key.shift;
    return key.plain;
}

// The modifier bits of an xterm modifier parameter (absent: none). Meta counts as Alt; the lock bits
// some terminals add are ignored.
int Modifiers(long parameter) {
    if (parameter < 2) return 0;
    const int bits = static_cast<int>((parameter - 1) & 15);
    return (bits & 7) | ((bits & kMeta) ? kAlt : 0);
}

// Ctrl with a letter: the letter's code less 64 (Ctrl+A is 1), with the letter's scan code.
KeyPair CtrlLetter(std::uint8_t letter) { return {std::uint8_t(letter & 0x1F), AsciiScanCode(letter)}; }

KeyPair ControlKey(std::uint8_t byte) {
    switch (byte) {
        case kNulByte: return keys::Space;  // Ctrl+Space sends NUL; (0, 0) is no key
        case kBackspaceByte:
        case kDelByte: return keys::Backspace;
        case kTabByte: return keys::Tab;
        case kLfByte: return keys::CtrlEnter;
        case kCrByte: return keys::Enter;
        case kEscByte: return keys::Esc;
        case keys::CtrlBackslash.ch: return keys::CtrlBackslash;
        case keys::CtrlRightBracket.ch: return keys::CtrlRightBracket;
        case keys::Ctrl6.ch: return keys::Ctrl6;
        case keys::CtrlMinus.ch: return keys::CtrlMinus;
        default: return CtrlLetter(std::uint8_t(byte + '@'));  // Ctrl+A .. Ctrl+Z
    }
}

KeyPair AltKey(std::uint8_t ch) {
    for (const AltCharKey& entry : kAltCharKeys)
        if (entry.ch == ch) return entry.key;
    return {0, AsciiScanCode(ch)};
}

KeyPair AltControlKey(std::uint8_t byte) {
    switch (byte) {
        case kNulByte: return keys::Space;
        case kBackspaceByte:
        case kDelByte: return keys::AltBackspace;
        case kTabByte: return keys::AltTab;
        case kLfByte:
        case kCrByte: return keys::AltEnter;
        default: return {0, ControlKey(byte).scan};
    }
}

// Ctrl with a printable character, as the PC keyboard has them; false for combinations it lacks.
bool CtrlCharKey(std::uint8_t ch, KeyPair& key) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        key = CtrlLetter(ch);
        return true;
    }
    switch (ch) {
        case '@':
        case '2': key = keys::Ctrl2; return true;
        case '[': key = keys::CtrlLeftBracket; return true;
        case '\\': key = keys::CtrlBackslash; return true;
        case ']': key = keys::CtrlRightBracket; return true;
        case '^':
        case '6': key = keys::Ctrl6; return true;
        case '-':
        case '_': key = keys::CtrlMinus; return true;
        default: return false;
    }
}

// A character beyond ASCII, as its CP437 byte; the German keys carry their scan codes, the PC glyphs
// below 32 (and 127) come without one.
KeyPair CharKey(std::uint8_t cp437, bool alt) {
    std::uint8_t scan = ScanCodeForChar(cp437);
    if (alt && scan != 0) return {0, scan};
    return {cp437, scan};
}

// A printable ASCII character as its key; with Alt when an ESC came before it.
KeyPair AsciiKey(std::uint8_t ch, bool alt) { return alt ? AltKey(ch) : KeyPair{ch, AsciiScanCode(ch)}; }

// Characters that code page 437 cannot hold, typed as the ASCII keys that keep their meaning. The no-break
// space has a CP437 form (255), but one that no justification and no reader takes for a blank.
struct Folding {
    char32_t ch;
    std::string_view keys;
};
constexpr Folding kFoldings[] = {
    {U'\u00A0', " "},    // no-break space
    {U'\u2013', "-"},    // en dash
    {U'\u2014', "-"},    // em dash
    {U'\u2018', "'"},    // single quotes: left, right, low
    {U'\u2019', "'"},
    {U'\u201A', "'"},
    {U'\u201C', "\""},   // double quotes: left, right, low
    {U'\u201D', "\""},
    {U'\u201E', "\""},
    {U'\u2026', "..."},  // ellipsis
    {U'\u20AC', "EUR"},  // euro sign
};

// A typed character beyond ASCII: its CP437 byte, or the ASCII keys it folds into (Alt, when an ESC came
// before, goes with the first of them), or nothing.
void EmitTypedChar(std::vector<InputEvent>& out, char32_t ch, bool alt) {
    const std::string_view folded = FoldedKeys(ch);
    for (std::size_t i = 0; i < folded.size(); ++i)
        EmitKey(out, AsciiKey(static_cast<std::uint8_t>(folded[i]), alt && i == 0));
    if (!folded.empty()) return;
    const int byte = sys::UnicodeToCp437(ch);
    if (byte >= 0) EmitKey(out, CharKey(static_cast<std::uint8_t>(byte), alt));
}

// A key given by its ASCII character code (CSI u, ESC [ 27 ; m ; c ~); EmitCodeKey takes the codes beyond
// ASCII as typed characters.
bool CodeKey(long code, int mods, KeyPair& key) {
    if (code < 0) return false;
    const bool alt = mods & kAlt, ctrl = mods & kCtrl, shift = mods & kShift;
    switch (code) {
        case kTabByte:
            key = alt ? keys::AltTab : ctrl ? keys::CtrlTab : shift ? keys::ShiftTab : keys::Tab;
            return true;
        case kCrByte: key = alt ? keys::AltEnter : ctrl ? keys::CtrlEnter : keys::Enter; return true;
        case kEscByte: key = alt ? keys::AltEsc : keys::Esc; return true;
        case kBackspaceByte:
        case kDelByte: key = alt ? keys::AltBackspace : ctrl ? keys::CtrlBackspace : keys::Backspace; return true;
        case ' ': key = keys::Space; return true;
        default: break;
    }
    if (code >= 0 && code < ' ') {
        key = ControlKey(static_cast<std::uint8_t>(code));
        return true;
    }
    if (code < kDelByte) {
        auto ch = static_cast<std::uint8_t>(code);
        if (shift && ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
        if (alt) {
            key = AltKey(ch);
            return true;
        }
        if (ctrl) return CtrlCharKey(ch, key);
        key = {ch, AsciiScanCode(ch)};
        return true;
    }
    return false;
}

void EmitCodeKey(std::vector<InputEvent>& out, long code, int mods) {
    if (code > kDelByte && code <= 0x10FFFF) {
        EmitTypedChar(out, static_cast<char32_t>(code), mods & kAlt);
        return;
    }
    KeyPair key;
    if (CodeKey(code, mods, key)) EmitKey(out, key);
}

// ---- Mouse

constexpr int kX10Offset = 32;    // X10 and urxvt reports add 32 to the button code and the coordinates
constexpr int kBeyondX10 = 224;  // an X10 coordinate byte too small to mean anything: past column 223
// The button code: the button in its low bits (3: none, or a release that does not say which), and flags.
constexpr int kButtonBits = 3, kNoButton = 3, kMotionBit = 32, kWheelBit = 64, kExtraButtonBit = 128;
// With the wheel bit, the button bits say which way: 0 up, 1 down (2 and 3, left and right, are not
// passed on).
constexpr int kWheelUp = 0, kWheelDown = 1;

void EmitMouse(InputParser& parser, std::vector<InputEvent>& out, int code, int col, int row, bool sgr,
               bool sgrRelease) {
    if (code < 0 || (code & kExtraButtonBit)) return;  // extra buttons are not passed on
    const int button = code & kButtonBits;
    MouseEvent mouse;
    mouse.row = row;
    mouse.col = col;
    if (code & kWheelBit) {
        // A notch is a press; a terminal that reports its release as well does not make it two.
        if ((code & kMotionBit) || sgrRelease || (button != kWheelUp && button != kWheelDown)) return;
        mouse.type = button == kWheelUp ? MouseEvent::WheelUp : MouseEvent::WheelDown;
    } else if (code & kMotionBit) {
        mouse.type = MouseEvent::Move;
        mouse.button = static_cast<std::uint8_t>(button == kNoButton ? 0 : button);
    } else if (button == kNoButton) {  // X10 and urxvt releases do not say which button
        if (sgr && !sgrRelease) return;
        mouse.type = MouseEvent::Release;
        mouse.button = parser.heldButton;
    } else {
        mouse.type = (sgr && sgrRelease) ? MouseEvent::Release : MouseEvent::Press;
        mouse.button = static_cast<std::uint8_t>(button);
        if (mouse.type == MouseEvent::Press) parser.heldButton = mouse.button;
    }
    InputEvent event;
    event.kind = InputEvent::Mouse;
    event.mouse = mouse;
    out.push_back(event);
}

void EmitX10Mouse(InputParser& parser, std::vector<InputEvent>& out, std::uint8_t cb, std::uint8_t cx,
                  std::uint8_t cy) {
    auto coordinate = [](std::uint8_t byte) { return byte > kX10Offset ? byte - kX10Offset : kBeyondX10; };
    EmitMouse(parser, out, cb - kX10Offset, coordinate(cx), coordinate(cy), false, false);
}

// ---- Parameters of a control sequence

struct Parameters {
    int count = 0;
    long value[4] = {-1, -1, -1, -1};  // -1: left out
    bool valid = true;
};

Parameters ParseParameters(std::string_view text) {
    Parameters params;
    if (text.empty()) return params;
    params.count = 1;
    int index = 0;
    bool subParameter = false;
    for (char c : text) {
        if (c == ';') {
            ++index;
            subParameter = false;
            if (index >= 4) {
                params.valid = false;
                break;
            }
            params.count = index + 1;
        } else if (c == ':') {
            subParameter = true;  // only the first part of a parameter counts
        } else if (c >= '0' && c <= '9') {
            if (subParameter) continue;
            long& value = params.value[index];
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > kMaxParameter) value = kMaxParameter;
        } else {
            params.valid = false;
        }
    }
    return params;
}

// The modifiers of ESC [ 1 ; m X and its older forms ESC [ m X and ESC O m X; false when it is none.
bool LetterModifiers(const Parameters& params, int& mods) {
    if (params.count == 0) return true;
    if (params.count == 1) {
        mods |= Modifiers(params.value[0]);
        return true;
    }
    if (params.count == 2 && params.value[0] <= 1) {
        mods |= Modifiers(params.value[1]);
        return true;
    }
    return false;
}

void InterpretCsi(InputParser& parser, std::vector<InputEvent>& out, std::uint8_t marker,
                  const Parameters& params, bool intermediates, std::uint8_t final, int mods) {
    if (marker == '<') {  // SGR mouse
        if ((final == 'M' || final == 'm') && !intermediates && params.valid && params.count == 3 &&
            params.value[1] >= 1 && params.value[2] >= 1) {
            EmitMouse(parser, out, int(params.value[0] < 0 ? 0 : params.value[0]), int(params.value[1]),
                      int(params.value[2]), true, final == 'm');
        }
        return;
    }
    if (marker != 0 || intermediates || !params.valid) return;
    switch (final) {
        case '~':
        case '^':
        case '$':
        case '@': {
            if (final == '~' && params.value[0] == kModifyOtherKeys && params.count == 3) {  // xterm modifyOtherKeys
                EmitCodeKey(out, params.value[2], mods | Modifiers(params.value[1]));
                return;
            }
            if (params.count > 2) return;
            const NumberedKey* numbered = KeyOfNumber(params.value[0]);
            if (numbered == nullptr) return;
            mods |= numbered->impliedMods;
            if (params.count == 2) mods |= Modifiers(params.value[1]);
            if (final == '^' || final == '@') mods |= kCtrl;
            if (final == '$' || final == '@') mods |= kShift;
            EmitKey(out, Special(numbered->key, mods));
            return;
        }
        case 'u':
            if (params.count >= 1 && params.count <= 3 && params.value[0] >= 0) {
                EmitCodeKey(out, params.value[0], mods | Modifiers(params.value[1]));
            }
            return;
        case 'Z':
            if (LetterModifiers(params, mods)) EmitCodeKey(out, kTabByte, mods | kShift);
            return;
        case 'G': {  // keypad 5 on the Linux console
            if (LetterModifiers(params, mods)) EmitKey(out, Special(kCenter, mods));
            return;
        }
        case 'a': case 'b': case 'c': case 'd':  // rxvt: Shift with a cursor key
            if (params.count == 0) EmitKey(out, Special(*KeyOfFinal(kRxvtCursorKeys, final), mods | kShift));
            return;
        case 'M':  // urxvt mouse: ESC [ code ; col ; row M, the code as in X10
            if (params.count == 3 && params.value[0] >= kX10Offset && params.value[1] >= 1 && params.value[2] >= 1) {
                EmitMouse(parser, out, int(params.value[0] - kX10Offset), int(params.value[1]), int(params.value[2]),
                          false, false);
            }
            return;
        default: {
            const SpecialKey* key = KeyOfFinal(kLetterKeys, final);
            if (key != nullptr && LetterModifiers(params, mods)) EmitKey(out, Special(*key, mods));
            return;  // focus reports (I, O) and everything unknown: swallowed
        }
    }
}

// What an unfinished sequence becomes: more bytes are awaited until its delay runs out; then ESC [ or
// ESC O alone is Alt with that key, and anything longer is dropped. Too long to be a key: dropped now, and
// its rest up to the final byte with it, by the rules of `part`.
Step Unfinished(InputParser& parser, std::string_view s, std::size_t start, int mods, bool expired,
                std::vector<InputEvent>& out, Discarding part = Discarding::CsiParameters) {
    if (expired) {
        if (s.size() == start && mods == 0) EmitKey(out, AltKey(ByteAt(s, start - 1)));
        return Used(s.size());
    }
    if (s.size() > kMaxSequence) {
        parser.discarding = part;
        return Used(s.size());
    }
    return kNeedMore;
}

bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// ESC [ ... from `start` (the index after the '['); `mods` holds Alt when an ESC came before.
Step ParseCsi(InputParser& parser, std::string_view s, std::size_t start, int mods, bool expired,
              std::vector<InputEvent>& out) {
    const std::size_t n = s.size();
    std::size_t i = start;
    if (i >= n) return Unfinished(parser, s, start, mods, expired, out);
    if (s[i] == '[') {  // Linux console F1-F5: ESC [ [ A .. E
        if (i + 1 >= n) return Unfinished(parser, s, start, mods, expired, out);
        const std::uint8_t final = ByteAt(s, i + 1);
        if (!IsFinalByte(final)) return Used(i + 1);
        if (const SpecialKey* key = KeyOfFinal(kConsoleFunctionKeys, final)) EmitKey(out, Special(*key, mods));
        return Used(i + 2);
    }
    if (s[i] == 'M') {  // X10 mouse: ESC [ M and three bytes
        if (i + 3 >= n) return Unfinished(parser, s, start, mods, expired, out);
        EmitX10Mouse(parser, out, ByteAt(s, i + 1), ByteAt(s, i + 2), ByteAt(s, i + 3));
        return Used(i + 4);
    }
    std::uint8_t marker = 0;
    if (ByteAt(s, i) >= 0x3C && ByteAt(s, i) <= 0x3F) marker = ByteAt(s, i++);
    const std::size_t paramStart = i;
    while (i < n && ByteAt(s, i) >= 0x30 && ByteAt(s, i) <= 0x3F) ++i;
    const std::string_view paramText = s.substr(paramStart, i - paramStart);
    const bool rxvtShift = i < n && s[i] == '$' && marker == 0 && !paramText.empty() &&
                           paramText.find_first_not_of("0123456789") == std::string_view::npos;
    const std::size_t intermediateStart = i;
    if (!rxvtShift) {
        while (i < n && ByteAt(s, i) >= 0x20 && ByteAt(s, i) <= 0x2F) ++i;
    }
    // A parameter byte after an intermediate one (a negative number, say): malformed, and swallowed up to
    // its final byte like any unknown sequence, so that none of it is typed.
    if (!rxvtShift && i > intermediateStart && i < n && ByteAt(s, i) >= 0x30 && ByteAt(s, i) <= 0x3F) {
        while (i < n && ByteAt(s, i) >= 0x20 && ByteAt(s, i) <= 0x3F) ++i;
        if (i >= n) return Unfinished(parser, s, start, mods, expired, out, Discarding::CsiMalformed);
        return IsFinalByte(ByteAt(s, i)) ? Used(i + 1) : Used(i);
    }
    if (i >= n) {
        const bool digitsOnly = marker == 0 && !paramText.empty() &&
                                paramText.find_first_not_of("0123456789") == std::string_view::npos;
        const Discarding part = i > intermediateStart ? Discarding::CsiIntermediates
                                : digitsOnly           ? Discarding::CsiDigits
                                                       : Discarding::CsiParameters;
        return Unfinished(parser, s, start, mods, expired, out, part);
    }
    const std::uint8_t final = ByteAt(s, i);
    if (!rxvtShift && !IsFinalByte(final)) return Used(i);  // broken off: that byte is read anew
    if (i >= kMaxSequence) return Used(i + 1);
    InterpretCsi(parser, out, marker, ParseParameters(paramText), i > intermediateStart, final, mods);
    return Used(i + 1);
}

// The keypad in application mode: ESC O and a letter.
bool KeypadKeyOf(std::uint8_t final, int mods, KeyPair& key) {
    for (const KeypadKey& entry : kKeypadKeys) {
        if (entry.final != final) continue;
        key = entry.key;
        return true;
    }
    switch (final) {
        case 'M':
            key = (mods & kAlt) ? keys::AltKeypadEnter : (mods & kCtrl) ? keys::CtrlEnter : keys::Enter;
            return true;
        case 'I': return CodeKey(kTabByte, mods, key);
        default: return false;
    }
}

// ESC O ... from `start` (the index after the 'O').
Step ParseSs3(InputParser& parser, std::string_view s, std::size_t start, int mods, bool expired,
              std::vector<InputEvent>& out) {
    const std::size_t n = s.size();
    std::size_t i = start;
    while (i < n && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    if (i >= n) return Unfinished(parser, s, start, mods, expired, out, Discarding::Ss3);
    const std::uint8_t final = ByteAt(s, i);
    if (final == ' ' && i == start) {  // keypad space
        EmitKey(out, keys::Space);
        return Used(i + 1);
    }
    if (!IsFinalByte(final)) return Used(i);
    if (i >= kMaxSequence) return Used(i + 1);
    const Parameters params = ParseParameters(s.substr(start, i - start));
    if (!params.valid || !LetterModifiers(params, mods)) return Used(i + 1);
    KeyPair key;
    if (const SpecialKey* letter = KeyOfFinal(kLetterKeys, final)) {
        EmitKey(out, Special(*letter, mods));
    } else if (const SpecialKey* rxvt = KeyOfFinal(kRxvtCursorKeys, final)) {  // rxvt: Ctrl with a cursor key
        EmitKey(out, Special(*rxvt, mods | kCtrl));
    } else if (KeypadKeyOf(final, mods, key)) {
        EmitKey(out, key);
    }
    return Used(i + 1);
}

// One UTF-8 character beyond ASCII. An invalid byte is dropped alone, so the character after it is not lost.
Step ParseUtf8(std::string_view s, bool expired, bool alt, std::vector<InputEvent>& out) {
    const sys::Utf8Char ch = sys::DecodeUtf8(s);
    if (ch.status == sys::Utf8Char::Cut) return expired ? Used(s.size()) : kNeedMore;
    if (ch.status == sys::Utf8Char::Invalid) return Used(1);
    EmitTypedChar(out, ch.value, alt);
    return Used(ch.length);
}

// A key that is no sequence: a control byte, an ASCII character or a UTF-8 character; `alt` when an ESC
// came before it.
Step ParseChar(std::string_view s, bool expired, bool alt, std::vector<InputEvent>& out) {
    const std::uint8_t b = ByteAt(s, 0);
    if (b < ' ' || b == kDelByte) {
        EmitKey(out, alt ? AltControlKey(b) : ControlKey(b));
        return Used(1);
    }
    if (b < 0x80) {
        EmitKey(out, AsciiKey(b, alt));
        return Used(1);
    }
    return ParseUtf8(s, expired, alt, out);
}

Step ParseEscape(InputParser& parser, std::string_view s, bool expired, std::vector<InputEvent>& out) {
    if (s.size() < 2) {
        if (!expired) return kNeedMore;
        EmitKey(out, keys::Esc);
        return Used(1);
    }
    const std::uint8_t next = ByteAt(s, 1);
    if (next == '[') return ParseCsi(parser, s, 2, 0, expired, out);
    if (next == 'O') return ParseSs3(parser, s, 2, 0, expired, out);
    if (next == kEscByte) {  // ESC ESC [ ... is Alt with that key (rxvt); else the first ESC is a key
        if (s.size() < 3) {
            if (!expired) return kNeedMore;
            EmitKey(out, keys::Esc);
            return Used(1);
        }
        if (s[2] == '[') return ParseCsi(parser, s, 3, kAlt, expired, out);
        if (s[2] == 'O') return ParseSs3(parser, s, 3, kAlt, expired, out);
        EmitKey(out, keys::Esc);
        return Used(1);
    }
    const Step step = ParseChar(s.substr(1), expired, true, out);
    return step.needMore ? step : Used(step.used + 1);
}

Step ParseOne(InputParser& parser, std::string_view s, bool expired, std::vector<InputEvent>& out) {
    if (ByteAt(s, 0) == kEscByte) return ParseEscape(parser, s, expired, out);
    return ParseChar(s, expired, false, out);
}

// Drops the rest of an over-long sequence as its scan would have gone on: more bytes of its part, then
// its final byte. Any other byte ends it and is read as it is.
std::size_t SkipDiscarded(InputParser& parser, std::string_view s) {
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        const std::uint8_t b = ByteAt(s, i);
        const bool digit = b >= '0' && b <= '9';
        const bool parameter = b >= 0x30 && b <= 0x3F, intermediate = b >= 0x20 && b <= 0x2F;
        Discarding& part = parser.discarding;
        if (part == Discarding::Ss3 && (digit || b == ';')) continue;
        if (part == Discarding::CsiDigits && digit) continue;
        if (part == Discarding::CsiDigits && b == '$') {  // rxvt's final byte
            part = Discarding::No;
            return i + 1;
        }
        if ((part == Discarding::CsiDigits || part == Discarding::CsiParameters) && parameter) {
            part = Discarding::CsiParameters;
            continue;
        }
        if (part == Discarding::CsiMalformed && (parameter || intermediate)) continue;
        if (part == Discarding::CsiIntermediates && parameter) {  // malformed: swallowed to its final byte
            part = Discarding::CsiMalformed;
            continue;
        }
        if (part != Discarding::Ss3 && intermediate) {
            part = Discarding::CsiIntermediates;
            continue;
        }
        break;
    }
    if (i == s.size()) return i;
    parser.discarding = Discarding::No;
    return IsFinalByte(ByteAt(s, i)) ? i + 1 : i;
}

void Run(InputParser& parser, bool expired, std::vector<InputEvent>& out) {
    const std::string_view s = parser.pending;
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (parser.discarding != Discarding::No) {
            pos += SkipDiscarded(parser, s.substr(pos));
            continue;
        }
        const Step step = ParseOne(parser, s.substr(pos), expired, out);
        if (step.needMore) break;
        pos += step.used;
    }
    parser.pending.erase(0, pos);
}

}  // namespace

std::uint8_t AsciiScanCode(std::uint8_t ch) { return (ch >= ' ' && ch < kDelByte) ? kAsciiScan[ch - ' '] : 0; }

std::string_view FoldedKeys(char32_t ch) {
    for (const Folding& folding : kFoldings)
        if (folding.ch == ch) return folding.keys;
    return {};
}

// The German layout has ä, ö, ü and ß where the US one has ', ;, [ and -.
std::uint8_t ScanCodeForChar(std::uint8_t ch) {
    switch (ch) {
        case sys::cp437::aUmlaut: case sys::cp437::AUmlaut: return AsciiScanCode('\'');
        case sys::cp437::oUmlaut: case sys::cp437::OUmlaut: return AsciiScanCode(';');
        case sys::cp437::uUmlaut: case sys::cp437::UUmlaut: return AsciiScanCode('[');
        case sys::cp437::SharpS: return AsciiScanCode('-');
        default: return AsciiScanCode(ch);
    }
}

std::uint64_t EscDelayFromSetting(const char* setting) {
    if (setting == nullptr || *setting == '\0') return kDefaultEscDelayNs;
    char* end = nullptr;
    const long ms = std::strtol(setting, &end, 10);
    if (*end != '\0' || ms < 0 || ms > 60'000) return kDefaultEscDelayNs;
    return static_cast<std::uint64_t>(ms) * 1'000'000;
}

std::uint64_t EscDelayNs() {
    static const std::uint64_t delay = EscDelayFromSetting(std::getenv("ESCDELAY"));
    return delay;
}

void ParseInput(InputParser& parser, std::string_view bytes, std::uint64_t nowNs,
                std::vector<InputEvent>& out) {
    if (bytes.empty()) return;
    parser.pending.append(bytes);
    parser.lastByteNs = nowNs;
    Run(parser, false, out);
}

void ExpireInput(InputParser& parser, std::uint64_t nowNs, std::vector<InputEvent>& out) {
    if (parser.pending.empty() && parser.discarding == Discarding::No) return;
    if (nowNs < parser.lastByteNs + parser.escDelayNs) return;
    parser.discarding = Discarding::No;
    Run(parser, true, out);
}

std::uint64_t InputDeadlineNs(const InputParser& parser) {
    if (parser.pending.empty() && parser.discarding == Discarding::No) return 0;
    const std::uint64_t deadline = parser.lastByteNs + parser.escDelayNs;
    return deadline == 0 ? 1 : deadline;
}

}  // namespace ui::detail
