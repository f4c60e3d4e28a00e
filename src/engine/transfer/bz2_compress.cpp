/*
 * Compresses a whole buffer with one libbz2 call into a string sized to libbz2's bound, then
 * shrinks the string to the bytes actually written; any libbz2 failure stops the program through
 * the check.
 */
#include "engine/transfer/bz2_compress.h"

#include <bzlib.h>

#include "engine/transfer/internal_check.h"

namespace brightmoor::engine {

std::string Bz2Compress(const char* data, std::size_t length, int blockSize100k, int verbosity,
                        int workFactor) {
    // libbz2 documents 1% + 600 bytes as enough for any input.
    std::string compressed(static_cast<std::size_t>(static_cast<double>(length) * 1.01 + 1) + 600, '\0');
    // libbz2 reads the room from `produced` and overwrites it with the compressed length; for
    // example, 1000 input bytes give room for 1611.
    auto produced = static_cast<unsigned int>(compressed.size());
    BRIGHTMOOR_CHECK(BZ2_bzBuffToBuffCompress(compressed.data(), &produced, const_cast<char*>(data),
                                              static_cast<unsigned int>(length), blockSize100k, verbosity,
                                              workFactor) == BZ_OK);
    compressed.resize(produced);
    return compressed;
}

}  // namespace brightmoor::engine
