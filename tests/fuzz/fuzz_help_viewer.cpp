// Fuzz target for the help viewer: fuzzed help files shown headless and driven by fuzzed keys and presses.
// The input is a count k (its low four bits), k bytes that each choose one input from a table (keys, a
// search, presses on the text area and the scroll bar), then the file after its signature. Whatever the file
// holds (lines wider than the window, hundreds of links, targets past the last topic, a file cut short),
// the viewer never reads or writes outside its buffers, and once it ends, every cell of the screen, the
// click zones and the windows are as before.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "help/help.h"
#include "ui/ui.h"
#include "fuzz_support.h"

namespace {

namespace keys = ui::keys;

// One input given while the viewer waits. Presses are placed by the window of the file's width.
struct Input {
    enum Kind : std::uint8_t { Key, PressText, PressTrack, PressArrow };
    Kind kind = Key;
    ui::KeyPair key{};
};

const Input kInputs[] = {
    {Input::Key, keys::Enter},     {Input::Key, keys::F1},       {Input::Key, keys::Tab},
    {Input::Key, keys::Left},      {Input::Key, keys::Right},    {Input::Key, keys::Up},
    {Input::Key, keys::Down},      {Input::Key, keys::Home},     {Input::Key, keys::End},
    {Input::Key, keys::PgUp},      {Input::Key, keys::PgDn},     {Input::Key, keys::KeypadPlus},
    {Input::Key, keys::KeypadMinus}, {Input::Key, keys::Space},  {Input::Key, ui::KeylessChar('a')},
    {Input::Key, keys::Backspace}, {Input::PressText, {}},       {Input::PressTrack, {}},
    {Input::PressArrow, {}},
};
constexpr std::size_t kInputCount = sizeof kInputs / sizeof kInputs[0];
constexpr int kMaxWaits = 64;  // after the script, ESC until the viewer ends

struct Script {
    std::vector<std::uint8_t> choices;
    std::size_t next = 0;
    int waits = 0;
    int width = help::kMinWidth;
    int pressSeed = 0;
};
Script script;

void Press(int row, int col) {
    ui::test::PressLeft(row, col);
    ui::test::ReleaseLeft(row, col);
    ui::test::AdvanceTicks(6);  // the next press is a new click
}

void NextInput() {
    fuzz::Check(++script.waits <= kMaxWaits, "the viewer ends on ESC");
    if (script.next >= script.choices.size()) {
        ui::test::PushKey(keys::Esc);
        return;
    }
    const std::uint8_t choice = script.choices[script.next++];
    const Input& input = kInputs[choice % kInputCount];
    const int left = (ui::kCols - (script.width + 5)) / 2 + 1;
    const int top = help::kDefaultHelpTop, height = help::kDefaultHelpHeight;
    const int spot = choice / kInputCount;  // which row and column
    switch (input.kind) {
        case Input::Key: ui::test::PushKey(input.key); break;
        case Input::PressText: Press(top + 3 + spot % (height - 7), left + 2 + (spot * 7) % script.width); break;
        case Input::PressTrack: Press(top + 4 + spot % (height - 6), left + script.width + 3); break;
        case Input::PressArrow: Press(spot % 2 ? top + 3 : top + height - 2, left + script.width + 3); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    script = Script{};
    script.choices.assign(data + 1, data + 1 + count);
    const std::string bytes = std::string(help::kSignature) +
                              std::string(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);
    if (bytes.size() > help::kSignature.size()) script.width = static_cast<std::uint8_t>(bytes[help::kSignature.size()]);
    const std::string path = fuzz::ScratchHelpFile();
    fuzz::WriteFile(path, bytes);

    ui::InitHeadless();
    help::HelpState state;  // each input from the same start: the back record lives for a whole run
    fuzz::PaintBackground();
    ui::SetIdleHook(NextInput);
    [[maybe_unused]] const int status = help::ShowHelp(state, path, "START", 1);

    fuzz::Check(fuzz::SameScreen(fuzz::TakeScreen(), fuzz::Background()), "the screen is as before");
    fuzz::Check(ui::ZoneCount() == 0 && ui::WindowCount() == 0, "no click zone and no window is left");
    return 0;
}
