// RSA keys with OpenSSL 3 EVP calls.
#include "uaclient/security/UaPkiKeys.h"

#include "uaclient/security/OpenSslHandles.h"

#include <openssl/buffer.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

namespace {

std::shared_ptr<EVP_PKEY> share(EVP_PKEY* key)
{
    return key != nullptr ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

// Compares the key's base type, so a null key or any non-RSA key answers false.
bool is_rsa_key(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA; }

// Gives OpenSSL the password of an encrypted PEM; with no password it refuses instead of
// prompting on the terminal.
int password_callback(char* buffer, int size, int /*rwflag*/, void* userData)
{
    // userData is the address of the std::string_view that from_pem passes, so the cast must match
    // that type; null stays possible only for other callers.
    const auto* password = static_cast<const std::string_view*>(userData);
    // Returning 0 tells OpenSSL no password was given, so an encrypted PEM fails to read. A
    // password longer than the buffer is refused rather than cut short; no terminator is written
    // because the returned count gives the length.
    if (password == nullptr || password->empty() || size <= 0 || password->size() > static_cast<std::size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, password->data(), password->size());
    return static_cast<int>(password->size());
}

} // namespace

UaPkiPublicKey::UaPkiPublicKey(EVP_PKEY* key) : key_(share(key)) {}

bool UaPkiPublicKey::is_rsa() const { return is_rsa_key(key_.get()); }

int UaPkiPublicKey::key_bits() const { return key_ ? EVP_PKEY_get_bits(key_.get()) : 0; }

UaPkiPrivateKey::UaPkiPrivateKey(EVP_PKEY* key) : key_(share(key)) {}

UaPkiPrivateKey UaPkiPrivateKey::from_pem(std::span<const std::uint8_t> pem, std::string_view password,
                                          std::string* error)
{
    // The size must fit the int that BIO_new_mem_buf takes; kMaxPkiFileSize keeps the cast below
    // in range.
    if (pem.empty() || pem.size() > UaStack::kMaxPkiFileSize) {
        if (error != nullptr) {
            *error = pem.empty() ? "empty private key" : "private key too large";
        }
        return {};
    }
    // Clearing first means take_openssl_error reports only this read's failure, not one left by an
    // earlier call.
    UaStack::clear_openssl_errors();
    UaStack::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // A BIO that could not be made leaves key null and takes the same error path as a bad PEM.
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, password_callback, &password) : nullptr;
    if (key == nullptr) {
        const std::string reason = UaStack::take_openssl_error();
        if (error != nullptr) {
            *error = "cannot read private key" + (reason.empty() ? std::string() : ": " + reason);
        }
        return {};
    }
    return UaPkiPrivateKey(key);
}

UaPkiPrivateKey UaPkiPrivateKey::from_pem_file(const std::filesystem::path& path, std::string_view password,
                                               std::string* error)
{
    std::vector<std::uint8_t> bytes;
    const UaStack::PkiFileResult read = UaStack::read_pki_file(path, bytes);
    if (read.status != OpcUa_Good) {
        if (error != nullptr) {
            *error = read.error;
        }
        return {};
    }
    // The file bytes hold key material, so they are wiped whether the read succeeded or failed.
    UaPkiPrivateKey key = from_pem(bytes, password, error);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

bool UaPkiPrivateKey::is_rsa() const { return is_rsa_key(key_.get()); }

int UaPkiPrivateKey::key_bits() const { return key_ ? EVP_PKEY_get_bits(key_.get()) : 0; }

UaPkiPublicKey UaPkiPrivateKey::public_key() const
{
    if (!key_) {
        return {};
    }
    // A copy of the public half only: DER of the SubjectPublicKeyInfo, read back.
    unsigned char* written = nullptr;
    // With a null output pointer, i2d_PUBKEY allocates the buffer itself; der takes ownership so
    // it is freed on every path.
    const int length = i2d_PUBKEY(key_.get(), &written);
    const UaStack::OpenSslBufferPtr<unsigned char> der(written);
    if (length <= 0 || !der) {
        UaStack::clear_openssl_errors();
        return {};
    }
    const unsigned char* cursor = der.get();
    // A DER that cannot be read back gives a null pointer, which share turns into a null public
    // key.
    return UaPkiPublicKey(d2i_PUBKEY(nullptr, &cursor, length));
}

UaStack::SecretBytes UaPkiPrivateKey::to_pem() const
{
    if (!key_) {
        return {};
    }
    // A secure-memory BIO: its buffer is wiped when it is freed; the copy goes into SecretBytes.
    UaStack::BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio ||
        PEM_write_bio_PrivateKey_traditional(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        UaStack::clear_openssl_errors();
        return {};
    }
    BUF_MEM* buffer = nullptr;
    BIO_get_mem_ptr(bio.get(), &buffer);
    if (buffer == nullptr) {
        return {};
    }
    // The bytes are copied before bio goes out of scope, because freeing the secure BIO wipes its
    // buffer.
    return UaStack::SecretBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer->data), buffer->length));
}

UaStack::PkiFileResult UaPkiPrivateKey::to_pem_file(const std::filesystem::path& path) const
{
    const UaStack::SecretBytes pem = to_pem();
    // An empty PEM covers both a null key and a failed write in to_pem.
    if (pem.empty()) {
        return {OpcUa_BadInvalidState, "no private key to write"};
    }
    // A bare file name has no parent, so no folder is made or changed and the file goes in the
    // working directory.
    if (path.has_parent_path()) {
        UaStack::PkiFileResult folder = UaStack::create_private_folder(path.parent_path());
        if (folder.status != OpcUa_Good) {
            return folder;
        }
    }
    return UaStack::write_private_file(path, pem.view());
}

UaPkiRsaKeyPair UaPkiRsaKeyPair::generate(int bits)
{
    UaPkiRsaKeyPair pair;
    // generate(512) or generate(32768) returns the null pair without touching OpenSSL.
    if (bits < 1024 || bits > 16384) {
        return pair;
    }
    UaStack::clear_openssl_errors();
    UaStack::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    // The first step that fails stops the chain and returns the null pair, with its OpenSSL errors
    // cleared.
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0 || EVP_PKEY_generate(context.get(), &key) <= 0) {
        UaStack::clear_openssl_errors();
        return pair;
    }
    pair.privateKey_ = UaPkiPrivateKey(key);
    return pair;
}
