// Saves what an X11 window shows as a PNG, for screenshots a person looks at after a test run.
//   window_shot <window id> <file.png>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

namespace {

// Writes a bit-for-bit PNG from an X11 window capture without an image library. put32 emits
// big-endian words and chunk frames data as a PNG chunk. main reads every pixel into unfiltered
// RGB rows, deflates them with zlib, then writes the signature and the IHDR, IDAT and IEND chunks.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// The chunk layout is length, then type plus data, then a CRC. The CRC covers type and data but
// not the length, which is why the type and data are joined in one buffer. For example, IEND has
// length 0 and a CRC over just "IEND".
void chunk(std::FILE* f, const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> head;
    put32(head, static_cast<std::uint32_t>(data.size()));
    std::fwrite(head.data(), 1, 4, f);
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    std::fwrite(body.data(), 1, body.size(), f);
    std::vector<unsigned char> crc;
    put32(crc, static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
    std::fwrite(crc.data(), 1, 4, f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_shot <window id> <file.png>\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    // The id is read as decimal; a hex id such as "0x1a" parses as 0 in base 10.
    Window w = std::strtoul(argv[1], nullptr, 10);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) return 4;
    XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image) return 5;

    // One filter byte, then RGB, per row.
    std::vector<unsigned char> raw;
    // Each row takes width×3+1 bytes; for example, 200×100 gives 100×601 = 60100.
    raw.reserve(static_cast<std::size_t>(attrs.height) * (attrs.width * 3 + 1));
    for (int y = 0; y < attrs.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < attrs.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            // The fixed shifts take red from bits 16–23, green from 8–15 and blue from 0–7 of the
            // pixel.
            raw.push_back(static_cast<unsigned char>((p & image->red_mask) >> 16));
            raw.push_back(static_cast<unsigned char>((p & image->green_mask) >> 8));
            raw.push_back(static_cast<unsigned char>(p & image->blue_mask));
        }
    }
    XDestroyImage(image);
    XCloseDisplay(d);

    // compressBound is the worst-case output size, so compress2 cannot run out of room. It then
    // rewrites packed_size with the real length.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return 6;
    packed.resize(packed_size);

    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 7;
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::fwrite(signature, 1, sizeof signature, f);
    std::vector<unsigned char> header;
    put32(header, static_cast<std::uint32_t>(attrs.width));
    put32(header, static_cast<std::uint32_t>(attrs.height));
    // The last three zeros are compression method, filter method and interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    chunk(f, "IHDR", header);
    chunk(f, "IDAT", packed);
    chunk(f, "IEND", {});
    // fclose can fail while flushing buffered output, so its result decides the exit code.
    return std::fclose(f) == 0 ? 0 : 8;
}
