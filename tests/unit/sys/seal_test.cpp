// The integrity seal and its checksum, CRC-32C.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sys/sys.h"

namespace {

// Each test gets a fresh file from mkstemp. Its descriptor is closed at once, and the file is
// rewritten by name through std::ofstream.
class SealTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sulvara-seal-XXXXXX";
        int fd = mkstemp(pattern);
        close(fd);
        path_ = pattern;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    // Builds the layout CarriesItsSeal accepts: the body, the 8-byte marker "SULVSEAL", then the
    // CRC-32C of the body alone, least significant byte first.
    static std::string Sealed(const std::string& body) {
        std::uint32_t crc = sys::Crc32c(0, body.data(), body.size());
        std::string sealed = body + "SULVSEAL";
        for (int i = 0; i < 4; ++i) sealed.push_back(static_cast<char>(crc >> (8 * i)));
        return sealed;
    }
    std::string path_;
};

TEST_F(SealTest, AnIntactFilePassesAndAnyChangedByteFails) {
    std::string body(200000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 300);
    std::string sealed = Sealed(body);
    Write(sealed);
    EXPECT_TRUE(sys::CarriesItsSeal(path_));

    // Offsets 65535 and 65536 lie on either side of a 64 KiB boundary in the 200000-byte body. The
    // last offset is a byte of the stored CRC, so damage to the seal itself must fail as well.
    for (std::size_t at : {std::size_t{0}, std::size_t{65535}, std::size_t{65536}, body.size() - 1,
                           sealed.size() - 1}) {
        std::string changed = sealed;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        Write(changed);
        EXPECT_FALSE(sys::CarriesItsSeal(path_)) << "byte " << at;
    }
    Write(body);
    // Both a body with no marker and an empty file must be rejected.
    EXPECT_FALSE(sys::CarriesItsSeal(path_)) << "no seal at all";
    Write("");
    EXPECT_FALSE(sys::CarriesItsSeal(path_));
}

TEST(Crc32c, KnownValues) {
    // 0xE3069283 is the standard CRC-32C check value of "123456789".
    EXPECT_EQ(sys::Crc32c(0, "123456789", 9), 0xE3069283u);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    std::uint32_t whole = sys::Crc32c(0, text.data(), text.size());
    // Passing an earlier result as the first argument continues it, so 10 bytes and then the rest
    // give the same value as the whole text.
    std::uint32_t pieces = sys::Crc32c(sys::Crc32c(0, text.data(), 10), text.data() + 10, text.size() - 10);
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(whole, 0x22620404u);
}

TEST(Seal, TheBuiltProgramCarriesIt) {
    // SULVARA_DIST_DIR is the folder of the built program, which must carry a valid seal.
    EXPECT_TRUE(sys::CarriesItsSeal(SULVARA_DIST_DIR "/sulvara"));
}

}  // namespace
