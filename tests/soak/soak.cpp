// The soak: one long session of the real program in a pseudo-terminal, as a reader of a magazine's ads
// would spend a working life in it. It types ad after ad into the shipped form (umlauts, every field, one to
// twelve text lines), stores each with F10 and goes on with PgDn; now and then it pages back to an ad
// already stored and checks it on the screen, and now and then it opens the help with F1 and leaves it with
// ESC. At the end every record of the Ad file is compared with what was typed for it.
//
// Memory is the program's own, read from /proc/PID/status: its resident set at the end may not be more than
// 5 % above (nor below) its value at an early point, and its peak (VmHWM) may never pass 2 MiB.
//
// SOAK_ADS sets the number of ads (20,000 by default). The early point is after 1,000 ads, or after a tenth
// of them for a shorter run (100 of 1,000), so that the growth is always measured over most of the session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

constexpr int kDefaultAds = 20'000;
constexpr int kEarlyPoint = 1'000;
constexpr double kAllowedGrowth = 0.05;
constexpr long kPeakLimitKiB = 2 * 1024;
constexpr int kPageBackEvery = 47;  // primes, so that paging back and the help do not always coincide
constexpr int kHelpEvery = 113;
constexpr int kFileCheckEvery = 100;

// SOAK_ADS, or the default when it is not set; 0 when it is not a whole number from 1 to 1,000,000.
int AdsToEnter() {
    const char* value = std::getenv("SOAK_ADS");
    if (value == nullptr || *value == '\0') return kDefaultAds;
    char* end = nullptr;
    const long ads = std::strtol(value, &end, 10);
    return *end == '\0' && ads >= 1 && ads <= 1'000'000 ? static_cast<int>(ads) : 0;
}

// ---- What is typed: words as the keys send them (UTF-32) and as the Ad file stores them (CP437)

struct Word {
    std::u32string typed;
    std::string stored;
};

const std::vector<Word> kWords = {
    {U"Gr\u00fc\u00dfe", "Gr\x81\xE1" "e"}, {U"K\u00f6ln", "K\x94ln"}, {U"M\u00fcnchen", "M\x81nchen"},
    {U"\u00c4pfel", "\x8Epfel"},           {U"\u00d6lofen", "\x99lofen"}, {U"B\u00fccher", "B\x81" "cher"},
    {U"gro\u00dfe", "gro\xE1" "e"},         {U"Schrank", "Schrank"},     {U"fast", "fast"},
    {U"neu", "neu"},                        {U"Preis", "Preis"},         {U"VB", "VB"},
    {U"Diskette", "Diskette"},              {U"Drucker", "Drucker"},     {U"gebraucht", "gebraucht"},
    {U"Tausch", "Tausch"},                  {U"gegen", "gegen"},         {U"Spiele,", "Spiele,"},
    {U"\"Sammlung\"", "\"Sammlung\""},      {U"120,-", "120,-"},         {U"0221/5544", "0221/5544"},
    {U"Stra\u00dfe", "Stra\xE1" "e"},       {U"\u00dcbung", "\x9A" "bung"}, {U"Ma\u00df:", "Ma\xE1:"},
};
// The rubric's mask takes letters and makes them capitals.
const std::vector<Word> kRubricWords = {
    {U"biete", "BIETE"}, {U"suche", "SUCHE"},     {U"tausche", "TAUSCHE"}, {U"hardware", "HARDWARE"},
    {U"software", "SOFTWARE"}, {U"spiele", "SPIELE"}, {U"drucker", "DRUCKER"}, {U"m\u00f6bel", "M\x99" "BEL"},
};

struct TypedAd {
    std::string rubric, name, town;  // CP437, as stored
    std::vector<std::string> lines;
    std::string keys;                // the bytes a terminal sends for all of it
};

// Words from `words` joined by blanks, at most `width` characters long, at least one word.
void AppendWords(std::mt19937& random, const std::vector<Word>& words, std::size_t count, std::size_t width,
                 std::u32string& typed, std::string& stored) {
    for (std::size_t i = 0; i < count; ++i) {
        const Word& word = words[random() % words.size()];
        const std::size_t blank = typed.empty() ? 0 : 1;
        if (typed.size() + blank + word.typed.size() > width) break;
        if (blank) typed += U' ', stored += ' ';
        typed += word.typed;
        stored += word.stored;
    }
}

std::u32string Digits(int n) {
    std::u32string out;
    for (char c : std::to_string(n)) out += static_cast<char32_t>(c);
    return out;
}

// Ad number `n`: the rubric two or three words, the name carries the number, one to twelve text lines,
// a postcode of five digits and a town. Fields are passed with Enter, the empty text lines too.
TypedAd MakeAd(Session& s, std::mt19937& random, int n) {
    TypedAd ad;
    std::u32string rubric, name, town;
    AppendWords(random, kRubricWords, 2 + random() % 2, kRubricWidth, rubric, ad.rubric);
    name = U"Leser " + Digits(n) + U",";
    ad.name = "Leser " + std::to_string(n) + ",";
    AppendWords(random, kWords, 1 + random() % 3, kNameWidth - 10, name, ad.name);
    std::string keys = s.TextBytes(rubric) + s.KeyBytes(VTERM_KEY_ENTER) + s.TextBytes(name) +
                       s.KeyBytes(VTERM_KEY_ENTER);
    const std::size_t lineCount = 1 + random() % 12;
    for (std::size_t i = 0; i < 12; ++i) {
        if (i < lineCount) {
            std::u32string line;
            std::string stored;
            AppendWords(random, kWords, 1 + random() % 10, kTextWidth, line, stored);
            keys += s.TextBytes(line);
            ad.lines.push_back(stored);
        }
        keys += s.KeyBytes(VTERM_KEY_ENTER);
    }
    const int postcode = 10000 + static_cast<int>(random() % 90000);
    std::u32string townName;
    std::string townStored;
    AppendWords(random, kWords, 1, kTownWidth - 6, townName, townStored);
    keys += s.TextBytes(Digits(postcode) + townName);
    ad.town = std::to_string(postcode) + " " + townStored;
    ad.keys = std::move(keys);
    return ad;
}

// ---- The program's memory

struct Memory {
    long rssKiB = -1, peakKiB = -1;
    long anonKiB = -1, fileKiB = -1;  // of the resident set: the heap and stack, and the mapped executable
};

Memory MemoryOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Memory memory;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) memory.rssKiB = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) memory.peakKiB = std::atol(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0) memory.anonKiB = std::atol(line.c_str() + 8);
        if (line.rfind("RssFile:", 0) == 0) memory.fileKiB = std::atol(line.c_str() + 8);
    }
    return memory;
}

// The CP437 bytes of a field on the screen, without trailing blanks.
std::string FieldCp437(const Session& s, int row, int col, int width) {
    std::string text = e2e::RowCp437(s, row).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Describe(const Memory& m) {
    return "VmRSS " + std::to_string(m.rssKiB) + " KiB (anonymous " + std::to_string(m.anonKiB) + ", file " +
           std::to_string(m.fileKiB) + "), VmHWM " + std::to_string(m.peakKiB) + " KiB";
}

TEST(Soak, ThousandsOfAdsTypedStoredAndPagedStayExactWithinTheirMemory) {
    const int ads = AdsToEnter();
    ASSERT_GT(ads, 0) << "SOAK_ADS=" << std::getenv("SOAK_ADS") << " is not a number of ads from 1 to 1000000";
    const int earlyPoint = std::min(kEarlyPoint, std::max(1, ads / 10));
    std::printf("soak: %d ads, memory compared with the point after %d ads\n", ads, earlyPoint);
    const auto started = std::chrono::steady_clock::now();

    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    ASSERT_EQ(StatusAdNumber(s), 1) << s.Dump();

    std::mt19937 random(20261213);
    std::vector<TypedAd> typed;
    typed.reserve(static_cast<std::size_t>(ads));
    Memory early;
    long pageBacks = 0, helpVisits = 0;
    for (int n = 1; n <= ads; ++n) {
        TypedAd ad = MakeAd(s, random, n);
        // The whole ad, F10 and PgDn in one burst, as a fast typist's keys queue up.
        ASSERT_TRUE(s.Send(ad.keys + s.KeyBytes(e2e::FunctionKey(10)) + s.KeyBytes(VTERM_KEY_PAGEDOWN)).Settle())
            << "ad " << n;
        ad.keys.clear();
        ad.keys.shrink_to_fit();
        typed.push_back(std::move(ad));
        ASSERT_EQ(StatusAdNumber(s), n + 1) << "after storing ad " << n << "\n" << s.Dump();
        ASSERT_EQ(FieldCp437(s, kRubricRow, kRubricCol, kRubricWidth), "") << "the next ad is empty\n" << s.Dump();

        if (n % kFileCheckEvery == 0) {
            ASSERT_EQ(std::filesystem::file_size(dir.File("ANZEIGEN.DAT")), static_cast<std::uintmax_t>(n) * kRecordLength)
                << "ad " << n;
        }
        if (n % kPageBackEvery == 0) {
            // Back a few ads: the stored ad is on the screen as it was typed; then forward again.
            const int back = 1 + static_cast<int>(random() % std::min(n, 5));
            ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEUP, back)).Settle());
            const TypedAd& shown = typed[static_cast<std::size_t>(n + 1 - back - 1)];
            ASSERT_EQ(StatusAdNumber(s), n + 1 - back) << s.Dump();
            EXPECT_EQ(FieldCp437(s, kRubricRow, kRubricCol, kRubricWidth), shown.rubric) << s.Dump();
            EXPECT_EQ(FieldCp437(s, kNameRow, kNameCol, kNameWidth), shown.name) << s.Dump();
            for (int line = 1; line <= 12; ++line) {
                const std::size_t i = static_cast<std::size_t>(line - 1);
                EXPECT_EQ(FieldCp437(s, kTextRow + line - 1, kTextCol, kTextWidth),
                          i < shown.lines.size() ? shown.lines[i] : "")
                    << "text line " << line << "\n" << s.Dump();
            }
            EXPECT_EQ(FieldCp437(s, kTownRow, kTownCol, kTownWidth), shown.town) << s.Dump();
            ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEDOWN, back)).Settle());
            ASSERT_EQ(StatusAdNumber(s), n + 1) << s.Dump();
            ++pageBacks;
        }
        if (n % kHelpEvery == 0) {
            ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
            ASSERT_NE(ScreenText(s).find("Willkommen bei Sulvara"), std::string::npos) << s.Dump();
            ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
            ASSERT_EQ(StatusAdNumber(s), n + 1) << "back on the form\n" << s.Dump();
            ++helpVisits;
        }
        if (n == earlyPoint) {
            early = MemoryOf(s.Pid());
            std::printf("soak: after %d ads: %s\n", n, Describe(early).c_str());
        } else if (n % 5'000 == 0 && n < ads) {
            std::printf("soak: after %d ads: %s\n", n, Describe(MemoryOf(s.Pid())).c_str());
        }
        std::fflush(stdout);
    }
    const Memory end = MemoryOf(s.Pid());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak: after %d ads: %s; %ld times paged back, %ld times in the help; %.1f s (%.2f ms an ad)\n",
                ads, Describe(end).c_str(), pageBacks, helpVisits, seconds, 1000.0 * seconds / ads);

    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus();

    // Every record as typed.
    const std::string file = dir.Read("ANZEIGEN.DAT");
    ASSERT_EQ(file.size(), static_cast<std::size_t>(ads) * kRecordLength);
    int wrong = 0;
    for (int n = 1; n <= ads; ++n) {
        const TypedAd& ad = typed[static_cast<std::size_t>(n - 1)];
        const std::string want = Record(ad.rubric, ad.name, ad.lines, ad.town);
        const std::string have = file.substr(static_cast<std::size_t>(n - 1) * kRecordLength, kRecordLength);
        if (have != want && wrong++ < 5) {
            ADD_FAILURE() << "ad " << n << ":\n  want " << e2e::Escaped(want) << "\n  have " << e2e::Escaped(have);
        }
    }
    EXPECT_EQ(wrong, 0) << "records that differ from what was typed";

    ASSERT_GT(early.rssKiB, 0);
    ASSERT_GT(end.rssKiB, 0);
    EXPECT_LE(end.rssKiB, early.rssKiB * (1 + kAllowedGrowth))
        << "resident set grew from " << early.rssKiB << " KiB after " << earlyPoint << " ads";
    EXPECT_GE(end.rssKiB, early.rssKiB * (1 - kAllowedGrowth))
        << "resident set shrank from " << early.rssKiB << " KiB after " << earlyPoint << " ads";
    EXPECT_LE(end.peakKiB, kPeakLimitKiB) << "peak memory (VmHWM) in KiB";
}

}  // namespace
