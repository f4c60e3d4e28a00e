/*
 * Holds an OpenSSL Ed25519 private key as an owned EVP_PKEY. Generate makes one and stores it as
 * unencrypted PKCS#8 PEM in a new file, and Load reads such a file back and insists on Ed25519.
 * The object then gives the raw public key in base64 and signs messages. The owning object is
 * built right after OpenSSL hands over the key, so a later failure still frees it. PEM text is
 * wiped with OPENSSL_cleanse once used.
 */
#include "signing_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "atomic_file.h"
#include "engine/signing/openssl_handles.h"
#include "release_builder.h"

namespace brightmoor::publisher {
namespace {

using engine::BioHandle;
using engine::MdContextHandle;
using engine::PkeyContextHandle;

// The PEM text of `key`; the caller wipes it once written.
std::string PrivateKeyPem(EVP_PKEY* key) {
    const BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw PublishError("OpenSSL could not write the new key");
    char* data = nullptr;
    // The pointer lies in the BIO's own buffer, so that copy is wiped before the BIO is freed; the
    // returned string is the caller's to wipe.
    const long size = BIO_get_mem_data(bio.get(), &data);
    std::string pem(data, static_cast<std::size_t>(size));
    OPENSSL_cleanse(data, static_cast<std::size_t>(size));
    return pem;
}

// write may take fewer bytes than offered, so it loops; EINTR is retried, and any other error or a
// zero count throws.
void WriteAll(int descriptor, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw FileSystemError("cannot write", path);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Written beside the target with mode 0600 from the start, synced, then linked to its name: link()
// refuses an existing name, so a key file is never replaced, and a crash leaves no half key under it.
void WriteKeyFile(const std::filesystem::path& path, std::string_view pem) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // O_EXCL makes an existing file of this name fail the creation instead of being written into.
    const std::filesystem::path temporary = folder / (".keygen-" + std::to_string(::getpid()) + ".partial");
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw FileSystemError("cannot create", temporary);
    try {
        WriteAll(descriptor, pem, temporary);
        if (::fsync(descriptor) != 0)
            throw FileSystemError("cannot flush", temporary);
    } catch (...) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(descriptor);
    const int linked = ::link(temporary.c_str(), path.c_str());
    // errno is saved before unlink can change it, and is put back before FileSystemError is
    // raised.
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) {
        if (error == EEXIST)
            throw PublishError(path.string() + " exists; a key file is never overwritten");
        errno = error;
        throw FileSystemError("cannot create", path);
    }
}

}  // namespace

SigningKey SigningKey::Generate(const std::filesystem::path& path) {
    std::error_code error;
    // This gives the plain message before any key is made; link() still refuses a file that
    // appears meanwhile.
    if (std::filesystem::exists(path, error))
        throw PublishError(path.string() + " exists; a key file is never overwritten");
    const PkeyContextHandle context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1)
        throw PublishError("OpenSSL could not make an Ed25519 key");
    // made owns the key before PrivateKeyPem or WriteKeyFile can throw, so the key is freed on
    // those throws.
    SigningKey made(key);
    std::string pem = PrivateKeyPem(key);
    // The PEM copy is wiped on both the failing and the succeeding path.
    try {
        WriteKeyFile(path, pem);
    } catch (...) {
        OPENSSL_cleanse(pem.data(), pem.size());
        throw;
    }
    OPENSSL_cleanse(pem.data(), pem.size());
    return made;
}

SigningKey SigningKey::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileSystemError("cannot read", path);
    std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The BIO reads pem in place; pem is wiped right after parsing, before either check can throw.
    const BioHandle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    OPENSSL_cleanse(pem.data(), pem.size());
    if (!key)
        throw PublishError(path.string() + " holds no private key in PEM form");
    // Ownership is taken before the type check, so a key of another kind is freed as the exception
    // unwinds.
    SigningKey loaded(key);
    if (EVP_PKEY_id(key) != EVP_PKEY_ED25519)
        throw PublishError(path.string() + " holds a private key of another kind than Ed25519");
    return loaded;
}

SigningKey::~SigningKey() {
    EVP_PKEY_free(key_);
}

SigningKey::SigningKey(SigningKey&& other) noexcept : key_(other.key_) {
    // The moved-from object holds null, which EVP_PKEY_free accepts, so its destructor does
    // nothing.
    other.key_ = nullptr;
}

std::string SigningKey::PublicKeyBase64() const {
    std::array<std::uint8_t, engine::kEd25519KeyBytes> raw{};
    std::size_t size = raw.size();
    // The raw key must fill exactly kEd25519KeyBytes.
    if (EVP_PKEY_get_raw_public_key(key_, raw.data(), &size) != 1 || size != raw.size())
        throw PublishError("OpenSSL could not give the public key");
    return engine::Base64Encode(raw);
}

engine::Ed25519Signature SigningKey::Sign(std::string_view message) const {
    const MdContextHandle context(EVP_MD_CTX_new());
    engine::Ed25519Signature signature{};
    std::size_t size = signature.size();
    // Ed25519 signs in one shot: no digest is named at init, EVP_DigestSign takes the whole
    // message, and a signature of another length is refused.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        size != signature.size())
        throw PublishError("OpenSSL could not sign the list");
    return signature;
}

}  // namespace brightmoor::publisher
