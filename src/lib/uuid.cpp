/*
 * Turns bytes into the text form of a version 4 UUID.
 */
#include "lib/uuid.h"

namespace tavrino {

std::string uuid_v4_from_bytes(std::string bytes) {
    // Shorter input is padded with zero bytes and longer input is cut, so the indexing below stays
    // in range.
    bytes.resize(16, '\0');
    // The version takes the high four bits of byte 6 and the variant the top two of byte 8: 0xff
    // becomes 0x4f and 0xbf.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xf]);
    }
    return out;
}

}  // namespace tavrino
