// The ad form over a hand-made form and an Ad file in a temporary folder, headless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "store/store.h"
#include "ui/ui.h"

namespace {

namespace keys = ui::keys;
namespace fs = std::filesystem;

constexpr ui::Attr kText = 0x17, kField = 0x1E, kEdit = 0x70, kBackground = 0x07;

// Line 1: "<xxxx>" from column 1; line 2: "Text: <##-##>  <XXX>" with the second field beyond the stored
// line's end (its line holds only "Text:").
const std::vector<store::Field> kFields = {{1, 2, "xxxx"}, {2, 8, "##-##"}, {2, 17, "XXX"}};

class AdFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::InitHeadless();
        ui::FillBlock(1, 1, ui::kRows, ui::kCols, '.', kBackground);
        const ui::KeyPair programKeys[] = {keys::F1,  keys::F2,    keys::F5, keys::PgUp, keys::PgDn,
                                           keys::F10, keys::Track, keys::Up, keys::Down};
        edit::SetExitKeys(exitKeys, programKeys);
        std::string pattern = (fs::temp_directory_path() / "sulvara-adform-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;

        form.FormLines = {"", "Text:"};
        form.Fields = kFields;
        values.assign(3, std::string());
        store::Outcome opened = store::OpenAdFile((dir / "ANZEIGEN.DAT").string(), form, adFile);
        ASSERT_TRUE(opened.ok()) << opened.message;
    }
    void TearDown() override {
        store::CloseAdFile(adFile);
        fs::remove_all(dir);
    }

    std::string Cells(int row, int col, int count) { return ui::test::RowText(row).substr(col - 1, count); }

    fs::path dir;
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
    edit::ExitKeys exitKeys;
};

TEST_F(AdFormTest, DrawsLinesAndTheAdsValuesAtTheFormOrigin) {
    ASSERT_TRUE(store::StoreAd(adFile, form, 1, {"Auto", "12-34", "ABC"}).ok());
    values.assign(3, std::string());
    edit::DrawAdForm(form, adFile, values, 3, 1, kText, kField, 1);

    EXPECT_EQ(values, (store::FieldValues{"Auto", "12-34", "ABC"}));
    EXPECT_EQ(Cells(3, 1, 7), ".Auto..");  // a field whose "<" stood in column 1 begins on column 2
    EXPECT_EQ(Cells(4, 1, 20), "Text:..12-34....ABC.");
    EXPECT_EQ(ui::ReadCell(4, 1).attr, kText);
    EXPECT_EQ(ui::ReadCell(4, 6), (ui::Cell{'.', kBackground}));  // right of the line's last character
    for (int col = 2; col <= 5; ++col) EXPECT_EQ(ui::ReadCell(3, col).attr, kField) << col;
    for (int col = 17; col <= 19; ++col) EXPECT_EQ(ui::ReadCell(4, col).attr, kField) << col;
    EXPECT_EQ(ui::ReadCell(4, 16).attr, kBackground);
}

// Lines longer than the form area's 78 columns, or beyond its 19 lines, are clipped at its edges: nothing
// runs on into the next row, the position bar or the buttons.
TEST_F(AdFormTest, LinesAreClippedAtTheFormAreasEdges) {
    form.FormLines.assign(21, std::string(100, 'L'));
    form.FormLines[0] = std::string(78, 'a') + "bc";
    edit::DrawAdForm(form, adFile, values, 3, 1, kText, kField, 1);
    EXPECT_EQ(Cells(3, 1, 80), "a    " + std::string(73, 'a') + "..");  // the blank field over the line
    EXPECT_EQ(Cells(4, 70, 11), "LLLLLLLLL..");
    EXPECT_EQ(Cells(21, 1, 80), std::string(78, 'L') + "..");  // line 19 on screen row 21
    EXPECT_EQ(Cells(22, 1, 80), std::string(80, '.'));
    EXPECT_EQ(Cells(23, 1, 80), std::string(80, '.'));
}

TEST_F(AdFormTest, NewAdShowsBlankFields) {
    edit::DrawAdForm(form, adFile, values, 3, 1, kText, kField, 1);
    EXPECT_EQ(values, (store::FieldValues{"    ", "     ", "   "}));
    EXPECT_EQ(Cells(4, 8, 5), "     ");
}

TEST_F(AdFormTest, EditsAtScreenPositionsAndKeepsTheFieldNumber) {
    edit::DrawAdForm(form, adFile, values, 3, 1, kText, kField, 1);
    struct Case {
        int start, expected, row, col;
    };
    for (const Case& c : {Case{0, 3, 4, 17}, Case{4, 1, 3, 2}, Case{-5, 3, 4, 17}, Case{2, 2, 4, 11}}) {
        int current = c.start;
        ui::test::PushKey(keys::F1);
        edit::EditAdForm(form, values, current, 3, 1, kEdit, exitKeys);
        EXPECT_EQ(current, c.expected) << c.start;
        EXPECT_EQ(ui::CursorRow(), c.row) << c.start;
        EXPECT_EQ(ui::CursorCol(), c.col) << c.start;
    }
    EXPECT_EQ(form.Fields, kFields);
}

TEST_F(AdFormTest, TypedTextGoesIntoTheValuesAndTheCells) {
    edit::DrawAdForm(form, adFile, values, 3, 1, kText, kField, 1);
    int current = 3;
    ui::test::PushText("ab");
    ui::test::PushKey(keys::Enter);
    ui::test::PushText("Haus");
    ui::test::PushKey(keys::F10);
    edit::EditAdForm(form, values, current, 3, 1, kEdit, exitKeys);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(values, (store::FieldValues{"Haus", "     ", "AB "}));
    EXPECT_EQ(Cells(3, 2, 4), "Haus");
    EXPECT_EQ(Cells(4, 17, 3), "AB ");
    EXPECT_EQ(ui::ReadCell(4, 17).attr, kField);
}

TEST_F(AdFormTest, ClickOnAFieldMovesThere) {
    edit::DrawAdForm(form, adFile, values, 3, 1, kText, kField, 1);
    int current = 1;
    ui::test::PressLeft(4, 9);
    ui::test::ReleaseLeft(4, 9);
    ui::test::PushKey(keys::F5);
    EXPECT_EQ(edit::EditAdForm(form, values, current, 3, 1, kEdit, exitKeys), keys::F5);
    EXPECT_EQ(current, 2);
}

// A read of the ad that fails is handed back to the caller (the program ends with the error report); the
// values are not drawn.
TEST_F(AdFormTest, AnAdThatCannotBeReadIsHandedBack) {
    ASSERT_TRUE(store::StoreAd(adFile, form, 1, {"Auto", "12-34", "ABC"}).ok());
    // A descriptor open for writing only: its length is known, but reading it fails.
    const int readable = adFile.fd;
    adFile.fd = open(adFile.path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(adFile.fd, 0);
    EXPECT_EQ(edit::DrawAdForm(form, adFile, values, 3, 1, kText, kField, 1),
              (sys::Error{EBADF, sys::Doing::ReadAd, adFile.path, 1}));
    EXPECT_EQ(Cells(3, 1, 7), ".......");
    close(adFile.fd);
    adFile.fd = readable;
}

}  // namespace
