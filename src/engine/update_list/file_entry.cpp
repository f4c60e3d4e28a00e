/*
 * Builds update-list entries, converts digests to and from hexadecimal, and supplies the
 * case-insensitive path order that FileSet uses. HexValue reads the digits for both digest kinds.
 * The constructor reads the MD5 from a prefix of the text, and ParseHash first demands exactly 32
 * characters. ParseSha256Text leaves its output untouched when it fails. ComparePathsIgnoringCase
 * decodes code points with NextCodePoint, folds each with Fold and compares them one by one. Fold
 * handles ASCII directly and sends other characters through towlower_l in one lazily created
 * locale that every call shares.
 */
#include "engine/update_list/file_entry.h"

#include <locale.h>
#include <clocale>
#include <cwctype>

namespace brightmoor::engine {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void ReadDigest(Md5Digest& digest, std::string_view text) {
    // Only a lower bound is checked here. ParseHash adds the exact-length rule.
    if (text.size() < 32)
        throw UpdateListError("Invalid hash: " + std::string(text));
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            throw UpdateListError("Invalid hash: " + std::string(text));
        // A bad digit further on throws after earlier bytes have been written. For example, "0f"
        // gives 0x0F.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
}

// Decodes one code point of well-formed or not UTF-8; a stray byte stands for itself so that any byte
// string still has a total order.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Stray continuation bytes get no extra bytes. Every lead from 0xF0 upward is taken as a
    // four-byte start.
    const int extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // All `extra` bytes must fit. With 2 bytes left and a three-byte lead, the lead alone is
    // returned.
    if (extra == 0 || text.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return lead;
    }
    // The mask keeps the payload bits: 0x1F for one extra byte, 0x0F for two, 0x07 for three.
    char32_t code = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        // Only the lead is consumed, so the byte that broke the sequence is read next as a lead of
        // its own.
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        code = code << 6 | (next & 0x3F);
    }
    i += extra + 1;
    return code;
}

// glibc's C.UTF-8 locale carries the full Unicode case mapping; a locale object of our own keeps the
// process's global locale untouched and is safe to use from any thread.
locale_t CaseFoldingLocale() {
    static const locale_t locale = [] {
        // Function-local static: it is created once, even under concurrent first calls, and never
        // freed. If "C.UTF-8" cannot be made, the "C" locale is used instead.
        locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return made ? made : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

char32_t Fold(char32_t code) {
    if (code < 0x80)
        return (code >= 'A' && code <= 'Z') ? code + ('a' - 'A') : code;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), CaseFoldingLocale()));
}

}  // namespace

File::File(bool critical, bool once, std::string path, std::string_view hashText, std::int64_t size,
           std::uint64_t timestamp)
    : critical(critical), once(once), path(std::move(path)), size(size), timestamp(timestamp) {
    // The members are already set, but a bad digest throws, so no File is constructed.
    ReadDigest(hash, hashText);
}

void ParseHash(File& entry, std::string_view text) {
    if (text.size() != 32)
        throw UpdateListError("Invalid hash: " + std::string(text));
    ReadDigest(entry.hash, text);
}

namespace {

template <std::size_t Size>
std::string HexText(const std::array<std::uint8_t, Size>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High nibble first: 0xA5 gives "a5".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace

std::string DigestToHex(const Md5Digest& digest) {
    return HexText(digest);
}

std::string DigestToHex(const Sha256Digest& digest) {
    return HexText(digest);
}

bool ParseSha256Text(std::string_view text, Sha256Digest& digest) {
    if (text.size() != 2 * digest.size())
        return false;
    // Reading into a temporary means a bad digit leaves `digest` as it was.
    Sha256Digest read{};
    for (std::size_t i = 0; i < read.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        read[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    digest = read;
    return true;
}

int ComparePathsIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = Fold(NextCodePoint(a, i));
        const char32_t y = Fold(NextCodePoint(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one path is a prefix of the other, the shorter sorts first: "a" before "ab", and ""
    // before anything.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool FileLessByPath::operator()(const File& a, const File& b) const {
    // Paths that fold equal are equivalent under this order, so a FileSet holds only one of them.
    return ComparePathsIgnoringCase(a.path, b.path) < 0;
}

}  // namespace brightmoor::engine
