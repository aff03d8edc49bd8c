// The certificate builder over OpenSSL's X509 and X509V3 calls. The subjectAltName is built
// entry by entry (not from a configuration string), so a URI or name holding a comma or colon
// stays one entry.
#include "uaclient/security/CertificateBuilder.h"

#include "uaclient/security/OpenSslHandles.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>

#include <memory>

namespace {

using UaStack::clear_openssl_errors;

bool add_name_part(X509_NAME* name, const char* field, const std::string& value)
{
    // Empty parts are left out of the name instead of being added as empty entries.
    if (value.empty()) {
        return true;
    }
    // loc -1 with set 0 appends each part as a new RDN at the end, so parts appear in the order
    // make_name adds them.
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                      static_cast<int>(value.size()), -1, 0) == 1;
}

// Sets the certificate's serial number: the given one, or for 0 a fresh random positive number
// of 64 bits (top bit set), so that certificates made at the same moment never share one.
bool set_certificate_serial(X509* certificate, std::int64_t serial)
{
    if (serial != 0) {
        return ASN1_INTEGER_set_int64(X509_get_serialNumber(certificate), serial) == 1;
    }
    std::unique_ptr<BIGNUM, UaStack::OpenSslDeleter<BIGNUM, BN_free>> random(BN_new());
    if (!random || BN_rand(random.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1) {
        return false;
    }
    return BN_to_ASN1_INTEGER(random.get(), X509_get_serialNumber(certificate)) != nullptr;
}

UaStack::X509NamePtr make_name(const UaPkiIdentity& identity)
{
    UaStack::X509NamePtr name(X509_NAME_new());
    // Parts go in the order DC, C, ST, L, O, OU, CN. Any failure drops the partly built name
    // through its handle.
    if (!name || !add_name_part(name.get(), "DC", identity.domainComponent) ||
        !add_name_part(name.get(), "C", identity.country) || !add_name_part(name.get(), "ST", identity.state) ||
        !add_name_part(name.get(), "L", identity.locality) || !add_name_part(name.get(), "O", identity.organization) ||
        !add_name_part(name.get(), "OU", identity.organizationUnit) ||
        !add_name_part(name.get(), "CN", identity.commonName)) {
        return nullptr;
    }
    return name;
}

bool push_string_name(GENERAL_NAMES* names, int type, const std::string& value)
{
    GENERAL_NAME* entry = GENERAL_NAME_new();
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (entry == nullptr || text == nullptr ||
        ASN1_STRING_set(text, value.data(), static_cast<int>(value.size())) != 1) {
        GENERAL_NAME_free(entry);
        ASN1_IA5STRING_free(text);
        return false;
    }
    // After this call the entry owns text, so from here on freeing the entry frees the string as
    // well.
    GENERAL_NAME_set0_value(entry, type, text);
    // If the push fails, the entry is freed here together with the string it owns. On success the
    // names stack owns it.
    if (sk_GENERAL_NAME_push(names, entry) <= 0) {
        GENERAL_NAME_free(entry);
        return false;
    }
    return true;
}

bool push_ip_name(GENERAL_NAMES* names, const std::string& address)
{
    // a2i_IPADDRESS parses a textual IPv4 or IPv6 address into its raw bytes and returns null for
    // anything else, such as a host name.
    ASN1_OCTET_STRING* bytes = a2i_IPADDRESS(address.c_str());
    if (bytes == nullptr) {
        return false;
    }
    GENERAL_NAME* entry = GENERAL_NAME_new();
    if (entry == nullptr) {
        ASN1_OCTET_STRING_free(bytes);
        return false;
    }
    GENERAL_NAME_set0_value(entry, GEN_IPADD, bytes);
    if (sk_GENERAL_NAME_push(names, entry) <= 0) {
        GENERAL_NAME_free(entry);
        return false;
    }
    return true;
}

bool add_alt_names(X509* certificate, const UaPkiCertificateInfo& info, std::string& error)
{
    UaStack::GeneralNamesPtr names(GENERAL_NAMES_new());
    if (!names) {
        return false;
    }
    if (!info.uri.empty() && !push_string_name(names.get(), GEN_URI, info.uri)) {
        error = "cannot add the URI";
        return false;
    }
    for (const auto& dns : info.dnsNames) {
        if (!dns.empty() && !push_string_name(names.get(), GEN_DNS, dns)) {
            error = "cannot add the DNS name '" + dns + "'";
            return false;
        }
    }
    for (const auto& ip : info.ipAddresses) {
        // IP entries have no empty check, so each one must parse as an address.
        if (!push_ip_name(names.get(), ip)) {
            error = "not an IP address: '" + ip + "'";
            return false;
        }
    }
    if (!info.eMail.empty() && !push_string_name(names.get(), GEN_EMAIL, info.eMail)) {
        error = "cannot add the e-mail address";
        return false;
    }
    // With no entries the extension is left out instead of being added empty.
    if (sk_GENERAL_NAME_num(names.get()) == 0) {
        return true;
    }
    // X509_add1_ext_i2d stores an encoded copy, so names is still freed by its handle afterwards.
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool add_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value)
{
    // X509_add_ext stores a copy of the extension, so the handle frees this one on return.
    UaStack::X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

UaPkiCertificate fail(std::string* error, const std::string& text)
{
    // Takes OpenSSL's queued reason, if there is one, and appends it after the caller's text.
    const std::string reason = UaStack::take_openssl_error();
    if (error != nullptr) {
        *error = reason.empty() ? text : text + ": " + reason;
    }
    return {};
}

} // namespace

UaPkiCertificate build_certificate(const UaPkiCertificateInfo& info, const UaPkiIdentity& subject,
                                   const UaPkiPublicKey& subjectKey, const UaPkiIdentity& issuer,
                                   const UaPkiPrivateKey& issuerKey, const UaPkiCertificate* issuerCertificate,
                                   std::string* error)
{
    // Errors left queued by earlier calls are dropped, so fail reports only causes from this
    // build.
    clear_openssl_errors();
    if (subjectKey.is_null() || issuerKey.is_null()) {
        return fail(error, "no key for the certificate");
    }
    if (issuerCertificate != nullptr && issuerCertificate->is_null()) {
        return fail(error, "no issuer certificate");
    }
    // At most about 10,000 years, so the day count fits OpenSSL's int.
    if (info.validTime <= 0 || info.validTime > std::int64_t{3650000} * 86400) {
        return fail(error, "the validity must be positive and below 10,000 years");
    }
    UaStack::X509Ptr certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1) {
        return fail(error, "cannot create the certificate");
    }
    // notBefore is now, and notAfter is now plus validTime split into days and seconds; for
    // example, 90061 s becomes 1 day plus 3661 s.
    if (!set_certificate_serial(certificate.get(), info.serialNumber) ||
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) == nullptr ||
        X509_time_adj_ex(X509_getm_notAfter(certificate.get()), static_cast<int>(info.validTime / 86400),
                         static_cast<long>(info.validTime % 86400), nullptr) == nullptr) {
        return fail(error, "cannot set serial number and validity");
    }
    UaStack::X509NamePtr subjectName = make_name(subject);
    if (!subjectName || X509_set_subject_name(certificate.get(), subjectName.get()) != 1) {
        return fail(error, "invalid subject name");
    }
    if (issuerCertificate != nullptr) {
        // With an issuer certificate, the issuer name is copied from that certificate's subject
        // and the issuer identity goes unused.
        if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCertificate->x509())) != 1) {
            return fail(error, "invalid issuer name");
        }
    } else {
        // Without an issuer certificate, the issuer name is built from the issuer identity.
        UaStack::X509NamePtr issuerName = make_name(issuer);
        if (!issuerName || X509_set_issuer_name(certificate.get(), issuerName.get()) != 1) {
            return fail(error, "invalid issuer name");
        }
    }
    if (X509_set_pubkey(certificate.get(), subjectKey.evp()) != 1) {
        return fail(error, "cannot set the public key");
    }

    X509V3_CTX context;
    // Without an issuer certificate the new certificate serves as its own issuer in the extension
    // context, and X509V3_set_issuer_pkey supplies the key from which the authority key identifier
    // is derived.
    X509V3_set_ctx(&context, issuerCertificate != nullptr ? issuerCertificate->x509() : certificate.get(),
                   certificate.get(), nullptr, nullptr, 0);
    if (issuerCertificate == nullptr && X509V3_set_issuer_pkey(&context, issuerKey.evp()) != 1) {
        return fail(error, "cannot use the issuer key");
    }
    // The subject key identifier goes first: the authority key identifier of a self-signed
    // certificate refers to it.
    if (!add_extension(certificate.get(), &context, NID_basic_constraints, "critical,CA:FALSE") ||
        !add_extension(certificate.get(), &context, NID_subject_key_identifier, "hash") ||
        !add_extension(certificate.get(), &context, NID_authority_key_identifier, "keyid:always,issuer:always") ||
        !add_extension(certificate.get(), &context, NID_key_usage,
                       "critical,nonRepudiation,digitalSignature,keyEncipherment,dataEncipherment,keyCertSign") ||
        !add_extension(certificate.get(), &context, NID_ext_key_usage, "critical,serverAuth,clientAuth")) {
        return fail(error, "cannot add the extensions");
    }
    std::string altNameError;
    if (!add_alt_names(certificate.get(), info, altNameError)) {
        // fail still appends any queued OpenSSL reason to the alt-name message.
        return fail(error, altNameError.empty() ? "cannot add the subjectAltName" : altNameError);
    }
    if (!info.comment.empty()) {
        ASN1_IA5STRING* comment = ASN1_IA5STRING_new();
        const bool added =
            comment != nullptr &&
            ASN1_STRING_set(comment, info.comment.data(), static_cast<int>(info.comment.size())) == 1 &&
            X509_add1_ext_i2d(certificate.get(), NID_netscape_comment, comment, 0, X509V3_ADD_DEFAULT) == 1;
        // The comment is freed either way, because X509_add1_ext_i2d keeps its own encoded copy.
        ASN1_IA5STRING_free(comment);
        if (!added) {
            return fail(error, "cannot add the comment");
        }
    }
    // Signing comes last, after every extension, because any later change would invalidate the
    // signature. SHA-256 is used whatever the key.
    if (X509_sign(certificate.get(), issuerKey.evp(), EVP_sha256()) <= 0) {
        return fail(error, "cannot sign the certificate");
    }
    // release hands the X509 over to UaPkiCertificate. On every earlier return the handle frees
    // the partial certificate instead.
    return UaPkiCertificate(certificate.release());
}
