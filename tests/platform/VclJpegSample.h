#pragma once

// JPEG files made in the test with libjpeg-turbo's encoder: pictures whose colours the reader must give back.

#include "platform/vcl/VclTypes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <jpeglib.h>
#include <vector>

// A JPEG of the size, each pixel's colour (0x00BBGGRR) from the function, at quality 95.
inline std::vector<std::uint8_t> EncodeJpeg(int width, int height, const std::function<TColor(int x, int y)>& colour)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const TColor c = colour(x, y);
            row[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(c & 0xFF);
            row[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
            row[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> file(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return file;
}

// Whether two colours differ by at most `tolerance` in each channel (JPEG is lossy).
inline bool NearColour(TColor a, TColor b, int tolerance = 12)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}
