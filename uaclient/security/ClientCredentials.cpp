// Loading the client's certificate and private key.
#include "uaclient/security/ClientCredentials.h"

#include "uaclient/security/OpenSslHandles.h"

namespace UaStack {
namespace {

// Fills `credentials` only when both the certificate and the key are present and match, so on any
// failure the caller's values stay as they were.
CredentialsResult combine(UaPkiCertificate certificate, UaPkiPrivateKey key, ClientCredentials& credentials)
{
    if (certificate.is_null()) {
        return {OpcUa_BadCertificateInvalid, "the client certificate cannot be read"};
    }
    if (key.is_null()) {
        return {OpcUa_BadCertificateInvalid, "the client private key cannot be read"};
    }
    const UaPkiPublicKey publicKey = certificate.public_key();
    // Only a result of 1 from EVP_PKEY_eq counts as a match; 0 and negative results count as a
    // mismatch. The OpenSSL error queue is cleared afterwards either way.
    const bool matches = !publicKey.is_null() && EVP_PKEY_eq(publicKey.evp(), key.evp()) == 1;
    clear_openssl_errors();
    if (!matches) {
        return {OpcUa_BadCertificateInvalid,
                "the private key does not belong to the client certificate '" + certificate.subject_text() + "'"};
    }
    // The DER is taken before `certificate` is moved out.
    credentials.certificateDer = certificate.to_der();
    credentials.certificate = std::move(certificate);
    credentials.privateKey = std::move(key);
    return {};
}

} // namespace

CredentialsResult load_client_credentials(const std::filesystem::path& certificateFile,
                                          const std::filesystem::path& privateKeyFile, std::string_view password,
                                          ClientCredentials& credentials)
{
    std::vector<std::uint8_t> certificateBytes;
    // The certificate file is read first, so a read failure returns the file's own status. The
    // certificate bytes are parsed only after the key has loaded.
    const PkiFileResult certificateRead = read_pki_file(certificateFile, certificateBytes);
    if (certificateRead.status != OpcUa_Good) {
        return {certificateRead.status, certificateRead.error};
    }
    std::string error;
    UaPkiPrivateKey key = UaPkiPrivateKey::from_pem_file(privateKeyFile, password, &error);
    if (key.is_null()) {
        // The key loader's error text is passed on unchanged.
        return {OpcUa_BadCertificateInvalid, error};
    }
    return combine(UaPkiCertificate::from_der_or_pem(certificateBytes), std::move(key), credentials);
}

CredentialsResult set_client_credentials(std::span<const std::uint8_t> certificate,
                                         std::span<const std::uint8_t> privateKeyPem, std::string_view password,
                                         ClientCredentials& credentials)
{
    std::string error;
    // Unlike the file variant, a bad key is reported here before the certificate bytes are
    // examined.
    UaPkiPrivateKey key = UaPkiPrivateKey::from_pem(privateKeyPem, password, &error);
    if (key.is_null()) {
        return {OpcUa_BadCertificateInvalid, error};
    }
    return combine(UaPkiCertificate::from_der_or_pem(certificate), std::move(key), credentials);
}

} // namespace UaStack
