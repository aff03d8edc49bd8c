// The security setup of UaHmiNamespaceConnection: the security record of a connect (message
// security mode, the PKI store of the security entry with the client certificate and key, the
// server endpoint and the server-certificate rules).
//
// Mode None touches no folder, file, configuration value or server. The modes Sign and
// SignAndEncrypt use the store "ZuvoOpcUa/<entry>/PKI" below the working directory; the store's
// certificate file, once it exists, is the client certificate of the entry. Creating or copying
// it runs under the store's lock, so connections that share an entry end up with one matching
// key and certificate. Every failure answers Bad and is logged; nothing falls back to an
// unsecured channel.
#include "connections/connection/UaHmiNamespaceConnection.h"

#include "connections/security/ClientPkiStore.h"
#include "host/api/Interfaces.h"
#include "host/api/Value.h"
#include "support/directories/FileQueries.h"
#include "support/log/Log.h"
#include "text/strings/Base64.h"
#include "uaclient/security/ClientCredentials.h"

#include <algorithm>
#include <exception>

namespace ZuvoOpcUa {

namespace {

constexpr std::int32_t kSecurityModeNone = 1;
constexpr std::int32_t kSecurityModeSign = 2;
constexpr std::int32_t kSecurityModeSignAndEncrypt = 3;

std::string base64_of(std::span<const std::uint8_t> bytes)
{
    return ZuvoSrv::base64_encode_range(bytes.data(), bytes.data() + bytes.size());
}

// The relaxed rules: the platform checks nothing of the server certificate.
void accept_any_server_certificate(UaClientSdk::SessionSecurityInfo& securityInfo)
{
    securityInfo.doServerCertificateVerify = false;
    securityInfo.checks.disable_all();
}

void log_failure(const ZuvoSrv::Context& context, const char* message, const std::string& connection,
                 const std::string& entry, UaStatusCode status, const std::string& reason)
{
    ZuvoSrv::Log(ZuvoSrv::Severity::Error, message, context)
        .add_parameter(connection)
        .add_parameter(entry)
        .add_parameter(UaStack::status_code_name(status))
        .add_parameter(reason);
}

} // namespace

UaStatus UaHmiNamespaceConnection::setup_security(ZuvoSrv::Context context,
                                                  UaClientSdk::SessionSecurityInfo& securityInfo,
                                                  bool allowCertificateCreation)
{
    CertificateWriteBack writeBack;
    const UaStatus status =
        setup_security(context, attempt_of_now(), securityInfo, allowCertificateCreation, writeBack);
    write_back_certificate(context, writeBack);
    return status;
}

UaHmiNamespaceConnection::Attempt UaHmiNamespaceConnection::attempt_of_now() const
{
    return Attempt{records(), ownStop_.get_token()};
}

UaStatus UaHmiNamespaceConnection::setup_security(const ZuvoSrv::Context& context, const Attempt& attempt,
                                                  UaClientSdk::SessionSecurityInfo& securityInfo,
                                                  bool allowCertificateCreation, CertificateWriteBack& writeBack)
{
    setupRefusalToLog_ = false;
    const std::shared_ptr<SecuritySettings>& security = attempt.records.securitySettings;
    if (!security) {
        return UaStatus(OpcUa_Bad);
    }
    if (security->securityMode == kSecurityModeNone) {
        securityInfo.messageSecurityMode = UaClientSdk::MessageSecurityMode::None;
        if (security->acceptAllServerCertificates) {
            accept_any_server_certificate(securityInfo);
        }
        return UaStatus(OpcUa_Good);
    }
    if (security->securityMode != kSecurityModeSign && security->securityMode != kSecurityModeSignAndEncrypt) {
        // 0 (not configured) or no mode at all: nothing to connect with. The client refuses its
        // own configuration, before anything is sent; only a change of the entry mends it.
        if (is_new_failure(OpcUa_BadSecurityModeRejected)) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_SECURITY_MODE_REJECTED", context)
                .add_parameter(name)
                .add_parameter(security->securityMode)
                .add_parameter(security->name);
        }
        setupFailureReason_ = security_mode_refusal(security->securityMode, security->name);
        setupRefusedOwnConfiguration_ = true;
        return UaStatus(OpcUa_BadSecurityModeRejected);
    }
    securityInfo.messageSecurityMode = static_cast<UaClientSdk::MessageSecurityMode>(security->securityMode);

    if (!is_plain_entry_name(security->name)) {
        log_new_failure(context, "OPCUA_SECURITY_ENTRY_NAME_INVALID", security->name, OpcUa_BadConfigurationError,
                        "a security entry name must not hold \"/\", \"\\\", \"..\" or control characters");
        return UaStatus(OpcUa_BadConfigurationError);
    }

    const UaStatus certificate =
        setup_client_certificate(context, *security, securityInfo, allowCertificateCreation, writeBack);
    if (certificate.isBad()) {
        return certificate;
    }

    EndpointFailure failure;
    if (!security->acceptAllServerCertificates) {
        // The certificate is judged by the endpoint selection; the platform need not repeat it.
        securityInfo.doServerCertificateVerify = false;
        const UaStatus selected = select_endpoint(attempt, securityInfo, true, failure);
        if (selected.statusCode() == OpcUa_BadShutdown || selected.statusCode() == OpcUa_BadResourceUnavailable) {
            // The extension is shutting down, or this process ran short of a thread or memory
            // for the discovery: no failure of the server's certificate, and the connect's
            // outcome says which.
            return selected;
        }
        if (selected.isBad()) {
            // Only a certificate the entry does not trust reads BadCertificateInvalid: a server
            // that cannot be reached, a discovery that timed out and an endpoint the server does
            // not offer answer their own status, as they do when every certificate is accepted.
            const bool refused = failure.step == EndpointStep::Certificate;
            const UaStatusCode result = refused ? OpcUa_BadCertificateInvalid : selected.statusCode();
            // A refused certificate is logged again whenever it is not the one logged last (a
            // renewed one), and after every change of the records: the log must give the
            // thumbprint of the certificate the server offers now.
            const bool newRefusal = refused && note_refused_certificate(failure.thumbprint);
            if (is_new_failure(result) || newRefusal) {
                log_failure(context, "OPCUA_ENDPOINT_SELECTION_FAILED", name, security->name, selected.statusCode(),
                            failure.reason);
            }
            setupRefusalToLog_ = newRefusal;
            setupFailureReason_ = failure.reason;
            return UaStatus(result);
        }
    } else {
        accept_any_server_certificate(securityInfo);
        // Once for the entry and endpoint, not at every retry.
        std::string warned = security->name + '\n';
        if (attempt.records.hmiNamespace) {
            warned += attempt.records.hmiNamespace->endpoint;
        }
        bool logged = false;
        {
            std::lock_guard lock(identityMutex_);
            logged = warned == uncheckedCertificateLogged_;
            uncheckedCertificateLogged_ = std::move(warned);
        }
        if (!logged) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_SERVER_CERTIFICATE_NOT_CHECKED", context)
                .add_parameter(name)
                .add_parameter(security->name);
        }
        const UaStatus selected = select_endpoint(attempt, securityInfo, false, failure);
        if (selected.statusCode() == OpcUa_BadShutdown) {
            return selected;
        }
        if (selected.isBad()) {
            log_new_failure(context, "OPCUA_ENDPOINT_SELECTION_FAILED", security->name, selected.statusCode(),
                            failure.reason);
            setupFailureReason_ = failure.reason;
            return selected;
        }
    }
    return UaStatus(OpcUa_Good);
}

UaStatus UaHmiNamespaceConnection::setup_client_certificate(const ZuvoSrv::Context& context, SecuritySettings& security,
                                                            UaClientSdk::SessionSecurityInfo& securityInfo,
                                                            bool allowCertificateCreation,
                                                            CertificateWriteBack& writeBack)
{
    const ClientPkiStore store = ClientPkiStore::for_entry(security.name);
    const auto fail = [&](const char* message, UaStatusCode status, const std::string& reason) {
        log_new_failure(context, message, security.name, status, reason);
        setupFailureReason_ = reason; // the connect's own line says the same, not a generic shortage
        return UaStatus(status);
    };

    const StoreLock storeLock = lock_store(store);
    std::string error;
    if (!store.create_folders(error)) {
        return fail("OPCUA_PKI_STORE_FAILED", OpcUa_BadResourceUnavailable, error);
    }
    // Both read under the lock: a connection that shares the entry (and its record) may have
    // created the pair while this one waited.
    const bool configuredPresent =
        !UaPkiCertificate::from_der(ZuvoSrv::base64_decode(security.client_certificate())).is_null();
    // Once the store has a pair, it is the entry's, whatever the configuration holds.
    const bool storeInUse = ZuvoSrv::File::is_file(store.certificateFile);

    if (!configuredPresent && allowCertificateCreation && !storeInUse) {
        GeneratedClientCertificate created;
        const UaStatusCode made = create_client_certificate(generatedKeyBits_.load(), created, error);
        if (made != OpcUa_Good) {
            return fail("OPCUA_CLIENT_CERTIFICATE_CREATION_FAILED", made, error);
        }
        // The key first: the certificate file is what marks the store as complete.
        if (!replace_store_file(store.privateKeyFile, created.privateKeyPem.view(), true, error) ||
            !replace_store_file(store.certificateFile, created.certificateDer, false, error)) {
            return fail("OPCUA_PKI_STORE_FAILED", OpcUa_BadResourceUnavailable, error);
        }
        writeBack.privateKey = base64_of(created.privateKeyPem.view());
        writeBack.certificate = base64_of(created.certificateDer);
        writeBack.pending = true;
    } else if (storeInUse || (!allowCertificateCreation && !configuredPresent)) {
        if (!configuredPresent && allowCertificateCreation) {
            // The store's pair goes into the configuration, but only a pair that belongs together.
            std::vector<std::uint8_t> key;
            std::vector<std::uint8_t> certificateBytes;
            UaStack::ClientCredentials probe;
            if (read_store_file(store.privateKeyFile, key) &&
                read_store_file(store.certificateFile, certificateBytes) &&
                UaStack::set_client_credentials(certificateBytes, key, {}, probe).status == OpcUa_Good) {
                writeBack.privateKey = base64_of(key);
                writeBack.certificate = base64_of(certificateBytes);
                writeBack.pending = true;
            }
            std::fill(key.begin(), key.end(), std::uint8_t{0});
        }
    } else {
        // A configured pair and no store yet (also for a setup that may not create one: filling
        // the store from the entry creates nothing): the store takes the pair, if it is one.
        UaStack::SecretBytes key(ZuvoSrv::base64_decode(security.client_private_key()));
        const std::vector<std::uint8_t> certificateBytes = ZuvoSrv::base64_decode(security.client_certificate());
        UaStack::ClientCredentials probe;
        const UaStack::CredentialsResult checked =
            UaStack::set_client_credentials(certificateBytes, key.view(), {}, probe);
        if (checked.status != OpcUa_Good) {
            setupRefusedOwnConfiguration_ = true; // only a change of the entry mends it
            return fail("OPCUA_CLIENT_CERTIFICATE_INVALID", OpcUa_BadCertificateInvalid,
                        "the configured clientPrivatekey and clientCertificate are no pair: " + checked.error);
        }
        if (!replace_store_file(store.privateKeyFile, key.view(), true, error) ||
            !replace_store_file(store.certificateFile, certificateBytes, false, error)) {
            return fail("OPCUA_PKI_STORE_FAILED", OpcUa_BadResourceUnavailable, error);
        }
    }
    if (writeBack.pending) {
        writeBack.entry = security.name;
        security.set_client_private_key(writeBack.privateKey);
        security.set_client_certificate(writeBack.certificate);
    }

    (void)securityInfo.initializePkiProviderOpenSSL(UaString(store.revokedFolder), UaString(store.trustedFolder));
    const UaStack::CredentialsResult loaded = UaStack::load_client_credentials(
        store.certificateFile, store.privateKeyFile, {}, securityInfo.clientCredentials);
    if (loaded.status != OpcUa_Good) {
        return fail("OPCUA_CLIENT_CERTIFICATE_LOAD_FAILED", loaded.status, loaded.error);
    }
    return UaStatus(OpcUa_Good);
}

bool UaHmiNamespaceConnection::is_new_failure(UaStatusCode status) const { return loggedFailure_.load() != status; }

bool UaHmiNamespaceConnection::note_refused_certificate(const std::string& thumbprint)
{
    std::lock_guard lock(identityMutex_);
    if (refusedCertificateLogged_ == thumbprint) {
        return false;
    }
    refusedCertificateLogged_ = thumbprint;
    return true;
}

void UaHmiNamespaceConnection::forget_refused_certificate()
{
    std::lock_guard lock(identityMutex_);
    refusedCertificateLogged_.clear();
}

void UaHmiNamespaceConnection::log_new_failure(const ZuvoSrv::Context& context, const char* message,
                                               const std::string& entry, UaStatusCode status,
                                               const std::string& reason) const
{
    if (is_new_failure(status)) {
        log_failure(context, message, name, entry, status, reason);
    }
}

void UaHmiNamespaceConnection::write_back_certificate(const ZuvoSrv::Context& context,
                                                      const CertificateWriteBack& writeBack)
{
    if (!writeBack.pending) {
        return;
    }
    // Noted before each write: a host may deliver the write's notice on the writing thread. A
    // refused write raises no notice.
    const auto write = [&](const char* key, const std::string& text, auto store) {
        const std::string path = "securitySettings::" + writeBack.entry + "::" + key;
        {
            std::lock_guard lock(identityMutex_);
            ownWriteBacks_.emplace_back(path, text);
        }
        const bool stored = (this->*store)(context, writeBack.entry, text);
        if (!stored) {
            (void)take_own_write_back_notice(path, text); // no notice will come for it
        }
        return stored;
    };
    try {
        const bool keyStored =
            write("clientPrivatekey", writeBack.privateKey, &UaHmiNamespaceConnection::store_client_private_key);
        const bool certificateStored =
            write("clientCertificate", writeBack.certificate, &UaHmiNamespaceConnection::store_client_certificate);
        if (!keyStored || !certificateStored) {
            // The store keeps the pair; the next connect that may copy it tries again.
            ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_CLIENT_CERTIFICATE_NOT_STORED", context)
                .add_parameter(name)
                .add_parameter(writeBack.entry);
        }
    } catch (const std::exception& failure) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_CLIENT_CERTIFICATE_NOT_STORED", context)
            .add_parameter(name)
            .add_parameter(writeBack.entry)
            .add_parameter(failure.what());
    }
}

bool UaHmiNamespaceConnection::take_own_write_back_notice(const std::string& path, const std::string& text)
{
    std::lock_guard lock(identityMutex_);
    const auto it = std::find(ownWriteBacks_.begin(), ownWriteBacks_.end(), std::make_pair(path, text));
    if (it == ownWriteBacks_.end()) {
        return false;
    }
    ownWriteBacks_.erase(it);
    return true;
}

namespace {

bool store_security_value(ZuvoSrv::IZuvoSrvExtHost* host, const ZuvoSrv::Context& context, const std::string& entryName,
                          const char* key, const std::string& text)
{
    if (host == nullptr) {
        return false;
    }
    const std::string path = std::string("securitySettings::") + entryName + "::" + key;
    return host->write_config(context, path.c_str(), ZuvoSrv::Value(text)) == 0;
}

} // namespace

bool UaHmiNamespaceConnection::store_client_private_key(ZuvoSrv::Context context, const std::string& entryName,
                                                        const std::string& text)
{
    return store_security_value(host_, context, entryName, "clientPrivatekey", text);
}

bool UaHmiNamespaceConnection::store_client_certificate(ZuvoSrv::Context context, const std::string& entryName,
                                                        const std::string& text)
{
    return store_security_value(host_, context, entryName, "clientCertificate", text);
}

} // namespace ZuvoOpcUa
