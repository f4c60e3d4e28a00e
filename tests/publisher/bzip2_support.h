#pragma once
// Reads bzip2 data with libbz2 itself, so that our writer is checked by the reference decoder.

#include <bzlib.h>

#include <string>
#include <string_view>

namespace brightmoor::testing {

struct DecodedStream {
    bool complete = false;     // the first stream ended properly
    std::string output;        // its decompressed bytes
    std::size_t trailing = 0;  // bytes after the first stream
};

inline DecodedStream DecodeFirstStream(std::string_view compressed) {
    DecodedStream decoded;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return decoded;
    stream.next_in = const_cast<char*>(compressed.data());
    stream.avail_in = static_cast<unsigned>(compressed.size());
    char buffer[1 << 16];
    int result = BZ_OK;
    while (result == BZ_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = BZ2_bzDecompress(&stream);
        decoded.output.append(buffer, sizeof buffer - stream.avail_out);
        if (result == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    decoded.complete = result == BZ_STREAM_END;
    decoded.trailing = stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    return decoded;
}

}  // namespace brightmoor::testing
