/*
 * Computes eight independent MD5 digests at once in 256-bit AVX2 vectors, one 32-bit element per
 * lane. The state is four rows of eight words, row w holding word w of every lane, so Reset and
 * Digest touch one column while Process loads whole rows. A caller resets a lane and feeds it
 * whole 64-byte blocks through Process alongside the other lanes. It then pads the stream's end
 * with Finish, feeds that too, and reads the lane's Digest. On other processors Supported reports
 * false and Process does nothing.
 */
#include "engine/check/md5_lanes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only x86 targets get the vector code.
#define BRIGHTMOOR_MD5_LANES 1
#else
#define BRIGHTMOOR_MD5_LANES 0
#endif

namespace brightmoor::engine {
namespace {

// MD5's standard starting values for state words A to D.
constexpr std::uint32_t kInitial[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

}  // namespace

bool Md5Lanes::Supported() {
#if BRIGHTMOOR_MD5_LANES
    // A run-time CPU check, so one build also runs on processors without AVX2, where the checker
    // digests one file at a time.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void Md5Lanes::Reset(int lane) {
    // Writes only this lane's column, so the other lanes' digests in progress are untouched.
    for (int word = 0; word < 4; ++word)
        state_[word][lane] = kInitial[word];
}

Md5Digest Md5Lanes::Digest(int lane) const {
    Md5Digest digest{};
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t value = state_[word][lane];
        // MD5 emits each state word least significant byte first, word A first, so the result
        // compares byte for byte with a listed digest.
        for (int byte = 0; byte < 4; ++byte)
            digest[static_cast<std::size_t>(word * 4 + byte)] =
                static_cast<std::uint8_t>(value >> (8 * byte));
    }
    return digest;
}

std::size_t Md5Lanes::Finish(const std::uint8_t* tail, std::size_t tailSize, std::uint64_t length,
                             std::uint8_t* out) {
    // The 0x80 byte and the 8-byte length must fit after the tail: 55 bytes take 55+1+8 = 64, one
    // block, while 56 to 63 bytes need 128. The tail must be shorter than 64 bytes.
    const std::size_t size = tailSize < 56 ? 64 : 128;
    std::memmove(out, tail, tailSize);  // the tail may already lie at `out`
    out[tailSize] = 0x80;
    std::memset(out + tailSize + 1, 0, size - 8 - tailSize - 1);
    // The length is written in bits, little-endian; the multiplication wraps modulo 2^64, which is
    // how MD5 counts longer streams.
    const std::uint64_t bits = length * 8;
    for (int byte = 0; byte < 8; ++byte)
        out[size - 8 + static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(bits >> (8 * byte));
    return size;
}

#if BRIGHTMOOR_MD5_LANES
// Everything below is compiled for AVX2 and reached only after Supported() said yes.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

using Vector = __m256i;

inline Vector Add(Vector a, Vector b) {
    return _mm256_add_epi32(a, b);
}

// AVX2 has no 32-bit rotate, so two shifts are or-ed, with the count fixed at compile time.
template <int kShift>
inline Vector RotateLeft(Vector x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, kShift), _mm256_srli_epi32(x, 32 - kShift));
}

// F takes c where b is set and d elsewhere; G takes b where d is set and c elsewhere, both written
// with xor and and.
inline Vector F(Vector b, Vector c, Vector d) {
    return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
inline Vector G(Vector b, Vector c, Vector d) {
    return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
}
inline Vector H(Vector b, Vector c, Vector d) {
    return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
}
// AVX2 has no bitwise not, so ~d is formed as d xor all ones.
inline Vector I(Vector b, Vector c, Vector d) {
    return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
}

// Word j of every lane's block in one vector: two 8 x 8 transposes of the lanes' 64 bytes.
inline void LoadTransposed(const std::uint8_t* const rows[Md5Lanes::kLanes], std::size_t offset,
                           Vector words[16]) {
    // Each half covers 32 bytes of every lane: words 0 to 7, then words 8 to 15.
    for (int half = 0; half < 2; ++half) {
        Vector r[8];
        // No alignment is assumed of the rows.
        for (int lane = 0; lane < 8; ++lane)
            r[lane] = _mm256_loadu_si256(reinterpret_cast<const Vector*>(rows[lane] + offset + 32 * half));
        // Interleaves pairs of lanes within each 128-bit half: t0 holds words 0 and 1 of lanes 0
        // and 1 in its low half, and words 4 and 5 in its high half.
        const Vector t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const Vector t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const Vector t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const Vector t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
        // u0 holds word 0 of lanes 0 to 3 in its low half and word 4 of lanes 0 to 3 in its high
        // half; u4 holds the same for lanes 4 to 7.
        const Vector u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
        const Vector u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
        const Vector u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
        const Vector u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
        Vector* w = words + 8 * half;
        // Joining the low halves gives words 0 to 3, with lanes 0 to 7 in element order.
        w[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
        w[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
        w[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
        w[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
        // Joining the high halves gives words 4 to 7.
        w[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
        w[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
        w[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
        w[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
    }
}

}  // namespace

// One MD5 step on all lanes: a becomes b plus the left rotation of a + f(b,c,d) + message word +
// constant. The trailing static_assert makes each use end in a semicolon.
#define BRIGHTMOOR_MD5_STEP(f, a, b, c, d, word, constant, shift)                                          \
    a = Add(b, RotateLeft<shift>(                                                                          \
                   Add(Add(a, f(b, c, d)), Add(m[word], _mm256_set1_epi32(static_cast<int>(constant)))))); \
    static_assert(true)

// Each data pointer must have blocks * 64 readable bytes; with zero blocks the state is left as it
// was.
void Md5Lanes::Process(const std::uint8_t* const data[kLanes], std::size_t blocks) {
    // Aligned loads, so each state row must lie on a 32-byte boundary.
    Vector a = _mm256_load_si256(reinterpret_cast<const Vector*>(state_[0]));
    Vector b = _mm256_load_si256(reinterpret_cast<const Vector*>(state_[1]));
    Vector c = _mm256_load_si256(reinterpret_cast<const Vector*>(state_[2]));
    Vector d = _mm256_load_si256(reinterpret_cast<const Vector*>(state_[3]));
    for (std::size_t block = 0; block < blocks; ++block) {
        Vector m[16];
        LoadTransposed(data, block * 64, m);
        // Kept so that the block's result can be added back to the state it started from.
        const Vector a0 = a, b0 = b, c0 = c, d0 = d;

        // The four rounds follow MD5's fixed order of message words, constants and rotations, and
        // the roles of a to d shift at each step.
        BRIGHTMOOR_MD5_STEP(F, a, b, c, d, 0, 0xd76aa478, 7);
        BRIGHTMOOR_MD5_STEP(F, d, a, b, c, 1, 0xe8c7b756, 12);
        BRIGHTMOOR_MD5_STEP(F, c, d, a, b, 2, 0x242070db, 17);
        BRIGHTMOOR_MD5_STEP(F, b, c, d, a, 3, 0xc1bdceee, 22);
        BRIGHTMOOR_MD5_STEP(F, a, b, c, d, 4, 0xf57c0faf, 7);
        BRIGHTMOOR_MD5_STEP(F, d, a, b, c, 5, 0x4787c62a, 12);
        BRIGHTMOOR_MD5_STEP(F, c, d, a, b, 6, 0xa8304613, 17);
        BRIGHTMOOR_MD5_STEP(F, b, c, d, a, 7, 0xfd469501, 22);
        BRIGHTMOOR_MD5_STEP(F, a, b, c, d, 8, 0x698098d8, 7);
        BRIGHTMOOR_MD5_STEP(F, d, a, b, c, 9, 0x8b44f7af, 12);
        BRIGHTMOOR_MD5_STEP(F, c, d, a, b, 10, 0xffff5bb1, 17);
        BRIGHTMOOR_MD5_STEP(F, b, c, d, a, 11, 0x895cd7be, 22);
        BRIGHTMOOR_MD5_STEP(F, a, b, c, d, 12, 0x6b901122, 7);
        BRIGHTMOOR_MD5_STEP(F, d, a, b, c, 13, 0xfd987193, 12);
        BRIGHTMOOR_MD5_STEP(F, c, d, a, b, 14, 0xa679438e, 17);
        BRIGHTMOOR_MD5_STEP(F, b, c, d, a, 15, 0x49b40821, 22);

        // Second round: G, with message words stepping by 5.
        BRIGHTMOOR_MD5_STEP(G, a, b, c, d, 1, 0xf61e2562, 5);
        BRIGHTMOOR_MD5_STEP(G, d, a, b, c, 6, 0xc040b340, 9);
        BRIGHTMOOR_MD5_STEP(G, c, d, a, b, 11, 0x265e5a51, 14);
        BRIGHTMOOR_MD5_STEP(G, b, c, d, a, 0, 0xe9b6c7aa, 20);
        BRIGHTMOOR_MD5_STEP(G, a, b, c, d, 5, 0xd62f105d, 5);
        BRIGHTMOOR_MD5_STEP(G, d, a, b, c, 10, 0x02441453, 9);
        BRIGHTMOOR_MD5_STEP(G, c, d, a, b, 15, 0xd8a1e681, 14);
        BRIGHTMOOR_MD5_STEP(G, b, c, d, a, 4, 0xe7d3fbc8, 20);
        BRIGHTMOOR_MD5_STEP(G, a, b, c, d, 9, 0x21e1cde6, 5);
        BRIGHTMOOR_MD5_STEP(G, d, a, b, c, 14, 0xc33707d6, 9);
        BRIGHTMOOR_MD5_STEP(G, c, d, a, b, 3, 0xf4d50d87, 14);
        BRIGHTMOOR_MD5_STEP(G, b, c, d, a, 8, 0x455a14ed, 20);
        BRIGHTMOOR_MD5_STEP(G, a, b, c, d, 13, 0xa9e3e905, 5);
        BRIGHTMOOR_MD5_STEP(G, d, a, b, c, 2, 0xfcefa3f8, 9);
        BRIGHTMOOR_MD5_STEP(G, c, d, a, b, 7, 0x676f02d9, 14);
        BRIGHTMOOR_MD5_STEP(G, b, c, d, a, 12, 0x8d2a4c8a, 20);

        // Third round: H, with words stepping by 3 from word 5.
        BRIGHTMOOR_MD5_STEP(H, a, b, c, d, 5, 0xfffa3942, 4);
        BRIGHTMOOR_MD5_STEP(H, d, a, b, c, 8, 0x8771f681, 11);
        BRIGHTMOOR_MD5_STEP(H, c, d, a, b, 11, 0x6d9d6122, 16);
        BRIGHTMOOR_MD5_STEP(H, b, c, d, a, 14, 0xfde5380c, 23);
        BRIGHTMOOR_MD5_STEP(H, a, b, c, d, 1, 0xa4beea44, 4);
        BRIGHTMOOR_MD5_STEP(H, d, a, b, c, 4, 0x4bdecfa9, 11);
        BRIGHTMOOR_MD5_STEP(H, c, d, a, b, 7, 0xf6bb4b60, 16);
        BRIGHTMOOR_MD5_STEP(H, b, c, d, a, 10, 0xbebfbc70, 23);
        BRIGHTMOOR_MD5_STEP(H, a, b, c, d, 13, 0x289b7ec6, 4);
        BRIGHTMOOR_MD5_STEP(H, d, a, b, c, 0, 0xeaa127fa, 11);
        BRIGHTMOOR_MD5_STEP(H, c, d, a, b, 3, 0xd4ef3085, 16);
        BRIGHTMOOR_MD5_STEP(H, b, c, d, a, 6, 0x04881d05, 23);
        BRIGHTMOOR_MD5_STEP(H, a, b, c, d, 9, 0xd9d4d039, 4);
        BRIGHTMOOR_MD5_STEP(H, d, a, b, c, 12, 0xe6db99e5, 11);
        BRIGHTMOOR_MD5_STEP(H, c, d, a, b, 15, 0x1fa27cf8, 16);
        BRIGHTMOOR_MD5_STEP(H, b, c, d, a, 2, 0xc4ac5665, 23);

        // Fourth round: I, with words stepping by 7 from word 0.
        BRIGHTMOOR_MD5_STEP(I, a, b, c, d, 0, 0xf4292244, 6);
        BRIGHTMOOR_MD5_STEP(I, d, a, b, c, 7, 0x432aff97, 10);
        BRIGHTMOOR_MD5_STEP(I, c, d, a, b, 14, 0xab9423a7, 15);
        BRIGHTMOOR_MD5_STEP(I, b, c, d, a, 5, 0xfc93a039, 21);
        BRIGHTMOOR_MD5_STEP(I, a, b, c, d, 12, 0x655b59c3, 6);
        BRIGHTMOOR_MD5_STEP(I, d, a, b, c, 3, 0x8f0ccc92, 10);
        BRIGHTMOOR_MD5_STEP(I, c, d, a, b, 10, 0xffeff47d, 15);
        BRIGHTMOOR_MD5_STEP(I, b, c, d, a, 1, 0x85845dd1, 21);
        BRIGHTMOOR_MD5_STEP(I, a, b, c, d, 8, 0x6fa87e4f, 6);
        BRIGHTMOOR_MD5_STEP(I, d, a, b, c, 15, 0xfe2ce6e0, 10);
        BRIGHTMOOR_MD5_STEP(I, c, d, a, b, 6, 0xa3014314, 15);
        BRIGHTMOOR_MD5_STEP(I, b, c, d, a, 13, 0x4e0811a1, 21);
        BRIGHTMOOR_MD5_STEP(I, a, b, c, d, 4, 0xf7537e82, 6);
        BRIGHTMOOR_MD5_STEP(I, d, a, b, c, 11, 0xbd3af235, 10);
        BRIGHTMOOR_MD5_STEP(I, c, d, a, b, 2, 0x2ad7d2bb, 15);
        BRIGHTMOOR_MD5_STEP(I, b, c, d, a, 9, 0xeb86d391, 21);

        a = Add(a, a0);
        b = Add(b, b0);
        c = Add(c, c0);
        d = Add(d, d0);
    }
    // The state stays in registers across all blocks and is stored once.
    _mm256_store_si256(reinterpret_cast<Vector*>(state_[0]), a);
    _mm256_store_si256(reinterpret_cast<Vector*>(state_[1]), b);
    _mm256_store_si256(reinterpret_cast<Vector*>(state_[2]), c);
    _mm256_store_si256(reinterpret_cast<Vector*>(state_[3]), d);
}

#undef BRIGHTMOOR_MD5_STEP
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
// Not reached here: Supported() reports false, so the checker digests one file at a time instead.
void Md5Lanes::Process(const std::uint8_t* const*, std::size_t) {}
#endif

}  // namespace brightmoor::engine
