// Packs PNG images into one Windows icon file (.ico): the format has held PNG images as
// they are since Windows Vista, so the icon is made from the same files as on Linux.
//   make_ico <out.ico> <image.png>...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}
std::uint32_t big_endian32(const std::string& bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: make_ico <out.ico> <image.png>...\n";
        return 2;
    }
    struct Image {
        std::string bytes;
        std::uint32_t width;
        std::uint32_t height;
    };
    std::vector<Image> images;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The signature, then the IHDR chunk: width and height at offsets 16 and 20.
        if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
            bytes.compare(12, 4, "IHDR") != 0) {
            std::cerr << "make_ico: " << argv[i] << " is not a PNG image\n";
            return 1;
        }
        const std::uint32_t width = big_endian32(bytes, 16);
        const std::uint32_t height = big_endian32(bytes, 20);
        if (width == 0 || height == 0 || width > 256 || height > 256) {
            std::cerr << "make_ico: " << argv[i] << " is larger than 256 pixels\n";
            return 1;
        }
        images.push_back({std::move(bytes), width, height});
    }
    std::string out;
    put16(out, 0);  // reserved
    put16(out, 1);  // an icon
    put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const Image& image : images) {
        out.push_back(static_cast<char>(image.width == 256 ? 0 : image.width));
        out.push_back(static_cast<char>(image.height == 256 ? 0 : image.height));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);   // colour planes
        put16(out, 32);  // bits per pixel
        put32(out, static_cast<std::uint32_t>(image.bytes.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(image.bytes.size());
    }
    for (const Image& image : images) out += image.bytes;
    std::ofstream file(argv[1], std::ios::binary);
    file << out;
    if (!file.flush()) {
        std::cerr << "make_ico: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
