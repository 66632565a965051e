// Output in big pieces, and the CP437 byte tables that turn an ad's bytes into UTF-8 and JSON.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ads/ads.h"
#include "ads/internal.h"
#include "sys/sys.h"

namespace ads {
namespace {

// What is gathered before it is written: few system calls, and memory that stays small.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// The buffer grows with the output up to its full size, so that a short output does not cost a big buffer.
constexpr std::size_t kFirstBufferBytes = std::size_t{1} << 12;
constexpr std::size_t kFullBufferBytes = kBufferBytes + Output::kMaxReserve;

// The system layer's table of each byte's UTF-8, in entries that the hot loops copy whole; for JSON with
// the escapes it needs.
EncodingTable MakeTable(bool json) {
    EncodingTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t ch = sys::Cp437ToUnicode(static_cast<std::uint8_t>(byte));
        const sys::Utf8Glyph& utf8 = sys::Cp437Utf8Table()[static_cast<std::size_t>(byte)];
        Encoded& entry = table[static_cast<std::size_t>(byte)];
        if (json && (ch == U'"' || ch == U'\\')) {
            entry.bytes = {'\\', static_cast<char>(ch)};
            entry.length = 2;
        } else if (json && ch < 0x20) {  // the table shows none of these, but JSON must never carry one raw
            static const char kHex[] = "0123456789abcdef";
            entry.bytes = {'\\', 'u', '0', '0', kHex[ch >> 4], kHex[ch & 15]};
            entry.length = 6;
        } else {
            std::memcpy(entry.bytes.data(), utf8.bytes.data(), utf8.length);
            entry.length = utf8.length;
        }
    }
    return table;
}

}  // namespace

const EncodingTable& Utf8Table() {
    static const EncodingTable table = MakeTable(false);
    return table;
}

const EncodingTable& JsonTable() {
    static const EncodingTable table = MakeTable(true);
    return table;
}

std::string ToUtf8(std::string_view cp437) { return sys::Cp437ToUtf8(cp437, false); }

Output::Output(int fd) : fd_(fd) {}

Output::~Output() = default;

char* Output::Reserve(std::size_t bytes) {
    if (used_ + bytes > buffer_.size() && buffer_.size() < kFullBufferBytes) {
        buffer_.resize(std::min(kFullBufferBytes, std::max({2 * buffer_.size(), used_ + bytes, kFirstBufferBytes})));
    }
    if (used_ + bytes > buffer_.size() || used_ >= kBufferBytes) Flush();
    if (bytes > buffer_.size()) buffer_.resize(bytes);  // never asked for: rows stay far below kMaxReserve
    return buffer_.data() + used_;
}

void Output::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kMaxReserve);
        char* at = Reserve(piece);
        std::memcpy(at, bytes.data(), piece);
        Commit(at + piece);
        bytes.remove_prefix(piece);
    }
}

bool Output::Flush() {
    if (used_ == 0) return !error_.failed();
    const std::string_view gathered(buffer_.data(), used_);
    used_ = 0;
    if (fd_ < 0) {
        memory_.append(gathered);
        return true;
    }
    if (error_.failed()) return false;  // what could not go out is dropped; the error stays
    if (beforeWrite_ != nullptr) beforeWrite_(beforeWriteContext_);
    error_ = {sys::WriteAll(fd_, gathered), sys::Doing::WriteOutput};
    return !error_.failed();
}

}  // namespace ads
