// X.509 reading and properties with OpenSSL 3.
#include "uaclient/security/UaPkiCertificate.h"

#include "uaclient/security/OpenSslHandles.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <ctime>
#include <limits>

namespace {

// Gives the X509 a shared owner with X509_free as deleter, so copies of a UaPkiCertificate share
// one object and the last copy frees it. Null gives an empty pointer.
std::shared_ptr<X509> share(X509* certificate)
{
    return certificate != nullptr ? std::shared_ptr<X509>(certificate, X509_free) : nullptr;
}

std::string name_text(const X509_NAME* name)
{
    if (name == nullptr) {
        return {};
    }
    UaStack::BioPtr bio(BIO_new(BIO_s_mem()));
    // RFC 2253 order and escaping, but without ASN1_STRFLGS_ESC_MSB, so bytes with the top bit set
    // (UTF-8 text) are written as they are instead of escaped.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        UaStack::clear_openssl_errors();
        return {};
    }
    char* data = nullptr;
    // The text lives in the BIO's memory and is copied out before bio is released. A print failure
    // or an empty name gives an empty string.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string asn1_string_text(const ASN1_STRING* value)
{
    // Copies the raw bytes with no character set conversion; null data or zero length gives an
    // empty string.
    const unsigned char* data = ASN1_STRING_get0_data(value);
    const int length = ASN1_STRING_length(value);
    return data != nullptr && length > 0
               ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))
               : std::string();
}

std::string ip_text(const ASN1_OCTET_STRING* value)
{
    const unsigned char* data = ASN1_STRING_get0_data(value);
    const int length = ASN1_STRING_length(value);
    char text[INET6_ADDRSTRLEN] = {};
    // A 4-byte value is IPv4 and a 16-byte value is IPv6; for example, bytes 10,0,0,1 give
    // 10.0.0.1. Any other length gives an empty string.
    if (length == 4 && inet_ntop(AF_INET, data, text, sizeof text) != nullptr) {
        return text;
    }
    if (length == 16 && inet_ntop(AF_INET6, data, text, sizeof text) != nullptr) {
        return text;
    }
    return {};
}

// The subjectAltName entries of one type, as text.
std::vector<std::string> alt_names(X509* certificate, int type)
{
    std::vector<std::string> names;
    if (certificate == nullptr) {
        return names;
    }
    // X509_get_ext_d2i returns null both when the extension is missing and when it cannot be
    // decoded. Either way the loop does nothing and the list is empty.
    UaStack::GeneralNamesPtr all(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; all && i < sk_GENERAL_NAME_num(all.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(all.get(), i);
        if (entry->type != type) {
            continue;
        }
        // Entries keep their order in the extension. An IP entry that ip_text cannot format still
        // adds an empty string.
        if (type == GEN_IPADD) {
            names.push_back(ip_text(entry->d.iPAddress));
        } else {
            names.push_back(asn1_string_text(entry->d.ia5));
        }
    }
    // Cleared in every case, since a failed decode queues errors that the empty result does not
    // report.
    UaStack::clear_openssl_errors();
    return names;
}

std::chrono::system_clock::time_point to_time_point(const ASN1_TIME* time)
{
    std::tm parts{};
    // A null or unparsable time yields a default time_point, the system_clock epoch.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        UaStack::clear_openssl_errors();
        return {};
    }
    // timegm reads the broken-down time as UTC, as ASN1_TIME values are, so the local time zone
    // does not shift the result.
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

} // namespace

UaPkiCertificate::UaPkiCertificate(X509* certificate) : x509_(share(certificate)) {}

UaPkiCertificate UaPkiCertificate::from_der(std::span<const std::uint8_t> der)
{
    // Empty input, or a size that does not fit d2i_X509's long length, gives a null certificate.
    if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
        return {};
    }
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    // d2i_X509 moves cursor past what it parsed. Requiring it to reach the end rejects trailing
    // bytes, so two concatenated certificates give null here and need split_certificate_chain.
    if (certificate == nullptr || cursor != der.data() + der.size()) {
        X509_free(certificate);
        UaStack::clear_openssl_errors();
        return {};
    }
    return UaPkiCertificate(certificate);
}

UaPkiCertificate UaPkiCertificate::from_pem(std::span<const std::uint8_t> pem)
{
    if (pem.empty() || pem.size() > UaStack::kMaxPkiFileSize) {
        return {};
    }
    UaStack::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // Only the first certificate found is read and anything after it is ignored. No certificate at
    // all gives a null one.
    X509* certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    UaStack::clear_openssl_errors();
    return UaPkiCertificate(certificate);
}

UaPkiCertificate UaPkiCertificate::from_der_or_pem(std::span<const std::uint8_t> bytes)
{
    // DER starts with a SEQUENCE tag; PEM with text.
    if (!bytes.empty() && bytes[0] == 0x30) {
        return from_der(bytes);
    }
    return from_pem(bytes);
}

UaPkiCertificate UaPkiCertificate::from_file(const std::filesystem::path& path, std::string* error)
{
    std::vector<std::uint8_t> bytes;
    const UaStack::PkiFileResult read = UaStack::read_pki_file(path, bytes);
    if (read.status != OpcUa_Good) {
        if (error != nullptr) {
            *error = read.error;
        }
        return {};
    }
    // error receives the read failure text or the not-a-certificate message; on success it is left
    // as it was.
    UaPkiCertificate certificate = from_der_or_pem(bytes);
    if (certificate.is_null() && error != nullptr) {
        *error = "not a certificate: '" + path.string() + "'";
    }
    return certificate;
}

std::vector<std::uint8_t> UaPkiCertificate::to_der() const
{
    if (!x509_) {
        return {};
    }
    unsigned char* written = nullptr;
    // Given a null output pointer, i2d_X509 allocates the encoding itself and returns its length;
    // that buffer is handed to der and copied into the vector.
    const int length = i2d_X509(x509_.get(), &written);
    const UaStack::OpenSslBufferPtr<unsigned char> der(written);
    if (length <= 0 || !der) {
        UaStack::clear_openssl_errors();
        return {};
    }
    return std::vector<std::uint8_t>(der.get(), der.get() + length);
}

UaStack::PkiFileResult UaPkiCertificate::to_der_file(const std::filesystem::path& path) const
{
    const std::vector<std::uint8_t> der = to_der();
    // A null certificate writes nothing and reports BadInvalidState.
    if (der.empty()) {
        return {OpcUa_BadInvalidState, "no certificate to write"};
    }
    return UaStack::write_public_file(path, der);
}

std::array<std::uint8_t, 20> UaPkiCertificate::thumbprint() const
{
    // SHA-1 over the DER encoding fills 20 bytes; a null certificate leaves all 20 zero.
    std::array<std::uint8_t, 20> digest{};
    const std::vector<std::uint8_t> der = to_der();
    if (!der.empty()) {
        unsigned int length = 0;
        EVP_Digest(der.data(), der.size(), digest.data(), &length, EVP_sha1(), nullptr);
    }
    return digest;
}

UaPkiPublicKey UaPkiCertificate::public_key() const
{
    // X509_get_pubkey returns a new reference to the key, or null for a null certificate or an
    // unreadable key, and that pointer is handed to UaPkiPublicKey.
    EVP_PKEY* key = x509_ ? X509_get_pubkey(x509_.get()) : nullptr;
    UaStack::clear_openssl_errors();
    return UaPkiPublicKey(key);
}

std::string UaPkiCertificate::subject_text() const
{
    return x509_ ? name_text(X509_get_subject_name(x509_.get())) : std::string();
}

std::string UaPkiCertificate::issuer_text() const
{
    return x509_ ? name_text(X509_get_issuer_name(x509_.get())) : std::string();
}

std::string UaPkiCertificate::common_name() const
{
    if (!x509_) {
        return {};
    }
    const X509_NAME* name = X509_get_subject_name(x509_.get());
    // Starting the search at -1 finds the first commonName entry; a subject without one gives an
    // empty string.
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) {
        return {};
    }
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* written = nullptr;
    // Converts whatever string type the entry uses into a newly allocated UTF-8 buffer and returns
    // its length, negative on failure.
    const int length = ASN1_STRING_to_UTF8(&written, value);
    const UaStack::OpenSslBufferPtr<unsigned char> utf8(written);
    if (length < 0 || !utf8) {
        UaStack::clear_openssl_errors();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(utf8.get()), static_cast<std::size_t>(length));
}

std::string UaPkiCertificate::serial_number() const
{
    if (!x509_) {
        return {};
    }
    // The serial as a big number, printed by BN_bn2hex in uppercase hexadecimal; any failure gives
    // an empty string.
    const UaStack::BignumPtr number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509_.get()), nullptr));
    const UaStack::OpenSslBufferPtr<char> hex(number ? BN_bn2hex(number.get()) : nullptr);
    return hex ? std::string(hex.get()) : std::string();
}

std::vector<std::string> UaPkiCertificate::uris() const { return alt_names(x509_.get(), GEN_URI); }

std::string UaPkiCertificate::application_uri() const
{
    // The application URI is the first URI entry of subjectAltName; if there is none, an empty
    // string.
    const std::vector<std::string> all = uris();
    return all.empty() ? std::string() : all.front();
}

std::vector<std::string> UaPkiCertificate::dns_names() const { return alt_names(x509_.get(), GEN_DNS); }

std::vector<std::string> UaPkiCertificate::ip_addresses() const { return alt_names(x509_.get(), GEN_IPADD); }

std::chrono::system_clock::time_point UaPkiCertificate::valid_from() const
{
    return x509_ ? to_time_point(X509_get0_notBefore(x509_.get())) : std::chrono::system_clock::time_point();
}

std::chrono::system_clock::time_point UaPkiCertificate::valid_to() const
{
    return x509_ ? to_time_point(X509_get0_notAfter(x509_.get())) : std::chrono::system_clock::time_point();
}

bool UaPkiCertificate::is_self_signed() const
{
    // Issuer equals subject and the certificate's own key verifies its signature.
    const bool selfSigned = x509_ && X509_self_signed(x509_.get(), 1) == 1;
    UaStack::clear_openssl_errors();
    return selfSigned;
}

bool operator==(const UaPkiCertificate& a, const UaPkiCertificate& b)
{
    // Two null certificates compare equal, and a null one never equals a non-null one; otherwise
    // X509_cmp decides.
    if (a.is_null() || b.is_null()) {
        return a.is_null() == b.is_null();
    }
    return X509_cmp(a.x509(), b.x509()) == 0;
}

namespace UaStack {

UaStatusCode split_certificate_chain(std::span<const std::uint8_t> bytes, std::vector<UaPkiCertificate>& chain)
{
    std::vector<UaPkiCertificate> certificates;
    const unsigned char* cursor = bytes.data();
    const unsigned char* end = bytes.data() + bytes.size();
    // A chain longer than this is no application certificate chain.
    constexpr std::size_t kMaxChainLength = 16;
    // d2i_X509 advances cursor over each certificate it decodes, so each pass takes the next DER
    // certificate from the concatenated bytes.
    while (cursor < end) {
        // A 17th certificate fails the whole chain.
        if (certificates.size() == kMaxChainLength) {
            return OpcUa_BadCertificateInvalid;
        }
        UaPkiCertificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(end - cursor)));
        // One undecodable certificate, including stray bytes after the last one, fails the whole
        // chain and leaves chain unchanged.
        if (certificate.is_null()) {
            clear_openssl_errors();
            return OpcUa_BadCertificateInvalid;
        }
        certificates.push_back(std::move(certificate));
    }
    // Empty input never enters the loop and is reported as invalid.
    if (certificates.empty()) {
        return OpcUa_BadCertificateInvalid;
    }
    chain = std::move(certificates);
    return OpcUa_Good;
}

UaStatusCode certificate_thumbprint(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, 20>& thumbprint)
{
    std::vector<UaPkiCertificate> chain;
    const UaStatusCode status = split_certificate_chain(bytes, chain);
    if (status == OpcUa_Good) {
        // The thumbprint is that of the first certificate in the bytes, computed from its
        // re-encoded DER.
        thumbprint = chain.front().thumbprint();
    }
    return status;
}

} // namespace UaStack
