// Server certificate validation with OpenSSL's chain builder. The verify callback records every
// problem OpenSSL finds and lets the check go on, so that the result is the most important
// problem that no switch suppresses, not merely the first one OpenSSL met.
#include "uaclient/security/PkiStore.h"

#include "uaclient/security/OpenSslHandles.h"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace UaStack {
namespace {

// Bounds the work a folder can cause.
constexpr std::size_t kMaxFolderEntries = 4096;

struct FolderContent {
    std::vector<X509Ptr> certificates;
    std::vector<X509CrlPtr> revocationLists;
};

// Reads every certificate and revocation list (DER or PEM) of a folder; unreadable files and
// sub-folders are passed over.
FolderContent read_folder(const std::filesystem::path& folder)
{
    FolderContent content;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    std::size_t seen = 0;
    for (; !error && entries != std::filesystem::directory_iterator() && seen < kMaxFolderEntries;
         entries.increment(error), ++seen) {
        std::error_code typeError;
        if (!entries->is_regular_file(typeError)) {
            continue;
        }
        std::vector<std::uint8_t> bytes;
        if (read_pki_file(entries->path(), bytes).status != OpcUa_Good || bytes.empty()) {
            continue;
        }
        if (bytes[0] == 0x30) {
            const unsigned char* cursor = bytes.data();
            if (X509Ptr certificate{d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size()))}) {
                content.certificates.push_back(std::move(certificate));
                continue;
            }
            cursor = bytes.data();
            if (X509CrlPtr list{d2i_X509_CRL(nullptr, &cursor, static_cast<long>(bytes.size()))}) {
                content.revocationLists.push_back(std::move(list));
            }
            continue;
        }
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        const X509InfoStackPtr items(bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        for (int i = 0; items && i < sk_X509_INFO_num(items.get()); ++i) {
            X509_INFO* item = sk_X509_INFO_value(items.get(), i);
            if (item->x509 != nullptr) {
                X509Ptr certificate(std::exchange(item->x509, nullptr));
                content.certificates.push_back(std::move(certificate));
            }
            if (item->crl != nullptr) {
                X509CrlPtr list(std::exchange(item->crl, nullptr));
                content.revocationLists.push_back(std::move(list));
            }
        }
    }
    clear_openssl_errors();
    return content;
}

// The problems in the order of OPC UA Part 4's validation steps; the first one present and not
// suppressed is the result.
enum Problem : unsigned {
    Invalid,
    Untrusted,
    Revoked,
    IssuerRevoked,
    TimeInvalid,
    IssuerTimeInvalid,
    UriInvalid,
    UseNotAllowed,
    IssuerUseNotAllowed,
    RevocationUnknown,
    IssuerRevocationUnknown,
    ProblemCount
};

// clang-format off
constexpr UaStatusCode kProblemStatus[ProblemCount] = {
    OpcUa_BadCertificateInvalid,        OpcUa_BadCertificateUntrusted,
    OpcUa_BadCertificateRevoked,        OpcUa_BadCertificateIssuerRevoked,
    OpcUa_BadCertificateTimeInvalid,    OpcUa_BadCertificateIssuerTimeInvalid,
    OpcUa_BadCertificateUriInvalid,     OpcUa_BadCertificateUseNotAllowed,
    OpcUa_BadCertificateIssuerUseNotAllowed, OpcUa_BadCertificateRevocationUnknown,
    OpcUa_BadCertificateIssuerRevocationUnknown,
};
// clang-format on

struct Findings {
    X509* leaf = nullptr;
    bool present[ProblemCount] = {};
    std::string detail[ProblemCount];
    // What a record during OpenSSL's check threw (no memory for its text): OpenSSL's own frames
    // are no place for an exception, so the check stops and it is thrown again after it.
    std::exception_ptr failure;

    void add(Problem problem, std::string text)
    {
        if (!present[problem]) {
            present[problem] = true;
            detail[problem] = std::move(text);
        }
    }
};

bool suppressed(Problem problem, const CertificateCheckSwitches& switches)
{
    switch (problem) {
    case TimeInvalid: return switches.DisableErrorCertificateTimeInvalid;
    case IssuerTimeInvalid: return switches.DisableErrorCertificateIssuerTimeInvalid;
    case RevocationUnknown: return switches.DisableErrorCertificateRevocationUnknown;
    case IssuerRevocationUnknown: return switches.DisableErrorCertificateIssuerRevocationUnknown;
    case UriInvalid: return switches.DisableErrorCertificateUriInvalid;
    case UseNotAllowed: return switches.DisableErrorCertificateUseNotAllowed;
    default: return false;
    }
}

// Sorts one OpenSSL verification error into the problems above. Validity periods are judged
// afterwards on the built chain (check_times): OpenSSL also reports an expired issuer while it
// checks the leaf's revocation list, with the leaf as the current certificate.
void classify(int error, int depth, X509* certificate, Findings& findings)
{
    const bool leaf = certificate != nullptr ? X509_cmp(certificate, findings.leaf) == 0 : depth == 0;
    const std::string text = X509_verify_cert_error_string(error);
    switch (error) {
    case X509_V_OK: return;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
        // A self-signed certificate (a trust anchor) has no issuer that could revoke it.
        if (certificate != nullptr && X509_self_signed(certificate, 0) == 1) {
            return;
        }
        [[fallthrough]];
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE: findings.add(leaf ? RevocationUnknown : IssuerRevocationUnknown, text); return;
    case X509_V_ERR_CERT_REVOKED: findings.add(leaf ? Revoked : IssuerRevoked, text); return;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED: findings.add(Untrusted, text); return;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN: findings.add(leaf ? UseNotAllowed : IssuerUseNotAllowed, text); return;
    default: findings.add(Invalid, text); return;
    }
}

// The validity period of the leaf and of every issuer in the chain OpenSSL built.
void check_times(X509* leaf, STACK_OF(X509) * chain, Findings& findings)
{
    const auto inPeriod = [](X509* certificate) {
        return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
               X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
    };
    if (!inPeriod(leaf)) {
        findings.add(TimeInvalid, "outside its validity period");
    }
    for (int i = 1; chain != nullptr && i < sk_X509_num(chain); ++i) {
        if (!inPeriod(sk_X509_value(chain, i))) {
            findings.add(IssuerTimeInvalid, "an issuer is outside its validity period");
        }
    }
}

int record_problem(int /*ok*/, X509_STORE_CTX* context)
{
    auto* findings = static_cast<Findings*>(X509_STORE_CTX_get_app_data(context));
    if (findings != nullptr) {
        try {
            classify(X509_STORE_CTX_get_error(context), X509_STORE_CTX_get_error_depth(context),
                     X509_STORE_CTX_get_current_cert(context), *findings);
        } catch (...) {
            findings->failure = std::current_exception();
            return 0;
        }
    }
    // Go on: every problem is recorded and judged afterwards.
    return 1;
}

// Key usage an application instance certificate of a server needs: signing and key transport;
// extended key usage, when the certificate restricts it, must allow serverAuth.
void check_usage(X509* certificate, Findings& findings)
{
    const std::uint32_t usage = X509_get_key_usage(certificate);
    const std::uint32_t needed = KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT;
    if ((usage & needed) != needed) {
        findings.add(UseNotAllowed, "key usage lacks digitalSignature or keyEncipherment");
    }
    const std::uint32_t extended = X509_get_extended_key_usage(certificate);
    if ((extended & XKU_SSL_SERVER) == 0) {
        findings.add(UseNotAllowed, "extended key usage lacks serverAuth");
    }
}

} // namespace

PkiStore::PkiStore(std::filesystem::path trustedFolder, std::filesystem::path revokedFolder)
    : trustedFolder_(std::move(trustedFolder)), revokedFolder_(std::move(revokedFolder))
{
}

CertificateCheckResult PkiStore::validate(std::span<const std::uint8_t> certificateChain,
                                          const CertificateCheckSwitches& switches,
                                          std::string_view serverApplicationUri) const
{
    std::vector<UaPkiCertificate> chain;
    if (split_certificate_chain(certificateChain, chain) != OpcUa_Good) {
        return {OpcUa_BadCertificateInvalid, "the server certificate cannot be read"};
    }
    const UaPkiCertificate& leaf = chain.front();
    const std::string subject = "'" + leaf.subject_text() + "'";
    if (!is_configured()) {
        return {OpcUa_BadCertificateUntrusted, "no trusted-certificate folder for " + subject};
    }

    FolderContent trusted = read_folder(trustedFolder_);
    FolderContent revoked = revokedFolder_.empty() ? FolderContent() : read_folder(revokedFolder_);

    Findings findings;
    findings.leaf = leaf.x509();
    for (const auto& certificate : revoked.certificates) {
        for (std::size_t depth = 0; depth < chain.size(); ++depth) {
            if (X509_cmp(certificate.get(), chain[depth].x509()) == 0) {
                findings.add(depth == 0 ? Revoked : IssuerRevoked, "listed in the revoked folder");
            }
        }
    }

    X509StorePtr store(X509_STORE_new());
    const X509StackPtr untrusted(sk_X509_new_null());
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    bool ready = store && untrusted && context;
    for (const auto& certificate : trusted.certificates) {
        ready = ready && X509_STORE_add_cert(store.get(), certificate.get()) == 1;
    }
    for (auto* lists : {&trusted.revocationLists, &revoked.revocationLists}) {
        for (const auto& list : *lists) {
            ready = ready && X509_STORE_add_crl(store.get(), list.get()) == 1;
        }
    }
    for (std::size_t i = 1; ready && i < chain.size(); ++i) {
        ready = sk_X509_push(untrusted.get(), chain[i].x509()) > 0;
    }
    if (ready) {
        X509_STORE_set_flags(store.get(),
                             X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        X509_STORE_set_verify_cb(store.get(), record_problem);
        ready = X509_STORE_CTX_init(context.get(), store.get(), leaf.x509(), untrusted.get()) == 1 &&
                X509_STORE_CTX_set_app_data(context.get(), &findings) == 1;
    }
    if (ready && X509_verify_cert(context.get()) <= 0 && X509_STORE_CTX_get_error(context.get()) == X509_V_OK) {
        // A failure that never reached the callback (out of memory, malformed input).
        findings.add(Invalid, "the certificate chain cannot be checked");
    }
    if (findings.failure) {
        clear_openssl_errors();
        std::rethrow_exception(findings.failure);
    }
    if (ready) {
        check_times(leaf.x509(), X509_STORE_CTX_get0_chain(context.get()), findings);
    }
    clear_openssl_errors();
    if (!ready) {
        return {OpcUa_BadInternalError, "the certificate check could not be prepared"};
    }

    if (!serverApplicationUri.empty()) {
        const std::vector<std::string> uris = leaf.uris();
        if (std::find(uris.begin(), uris.end(), serverApplicationUri) == uris.end()) {
            findings.add(UriInvalid,
                         "the application URI is not the server's '" + std::string(serverApplicationUri) + "'");
        }
    }
    check_usage(leaf.x509(), findings);

    for (unsigned problem = 0; problem < ProblemCount; ++problem) {
        if (findings.present[problem] && !suppressed(static_cast<Problem>(problem), switches)) {
            return {kProblemStatus[problem], "server certificate " + subject + ": " + findings.detail[problem]};
        }
    }
    return {};
}

UaStatusCode check_certificate_policy(const UaPkiCertificate& certificate, const SecurityPolicy& policy)
{
    if (policy.is_none()) {
        return OpcUa_Good;
    }
    const UaPkiPublicKey key = certificate.public_key();
    if (key.is_null() || !key.is_rsa()) {
        return OpcUa_BadCertificateInvalid;
    }
    const auto bits = static_cast<std::size_t>(key.key_bits());
    return bits < policy.minAsymmetricKeyBits || bits > policy.maxAsymmetricKeyBits
               ? OpcUa_BadCertificatePolicyCheckFailed
               : OpcUa_Good;
}

} // namespace UaStack
