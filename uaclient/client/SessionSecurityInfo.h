// The security record of a session connect: message security mode, security policy, the
// server certificate taken from the chosen endpoint, the client's certificate and key, the PKI
// store with the server-certificate check switches, and the user identity.
#pragma once

#include "uaclient/client/UaStatus.h"
#include "uaclient/security/ClientCredentials.h"
#include "uaclient/security/PkiStore.h"
#include "uaclient/types/UaByteString.h"
#include "uaclient/types/UaString.h"

#include <cstdint>
#include <memory>
#include <span>

namespace UaClientSdk {

enum class MessageSecurityMode : std::int32_t { Invalid = 0, None = 1, Sign = 2, SignAndEncrypt = 3 };

enum class UserIdentityType { Anonymous, UserName };

struct SessionSecurityInfo {
    UaString sSecurityPolicy = "http://opcfoundation.org/UA/SecurityPolicy#None";
    MessageSecurityMode messageSecurityMode = MessageSecurityMode::None;
    UaByteString serverCertificate; // DER; from the endpoint description

    // Server-certificate validation while connecting (policies other than None). Off together
    // with checks.disable_all() are the relaxed rules ("accept any server certificate").
    bool doServerCertificateVerify = true;
    UaStack::CertificateCheckSwitches checks;
    std::shared_ptr<const UaStack::PkiStore> pkiProvider;
    UaStack::ClientCredentials clientCredentials;

    // The PKI store over the two folders; the folders are read at every check.
    UaStatus initializePkiProviderOpenSSL(const UaString& revokedFolder, const UaString& trustedFolder)
    {
        pkiProvider = std::make_shared<const UaStack::PkiStore>(trustedFolder.to_utf8(), revokedFolder.to_utf8());
        return UaStatus();
    }

    // Loads the client certificate (DER or PEM) and its PEM private key; on failure the record
    // keeps what it had.
    UaStatus loadClientCertificateOpenSSL(const UaString& certificateFile, const UaString& keyFile,
                                          const UaString& keyPassword)
    {
        auto result = UaStack::load_client_credentials(certificateFile.to_utf8(), keyFile.to_utf8(), keyPassword.view(),
                                                       clientCredentials);
        return UaStatus(result.status);
    }

    UaStatus setClientCertificate(std::span<const std::uint8_t> certificate,
                                  std::span<const std::uint8_t> privateKeyPem, const UaString& keyPassword)
    {
        auto result =
            UaStack::set_client_credentials(certificate, privateKeyPem, keyPassword.view(), clientCredentials);
        return UaStatus(result.status);
    }

    void setAnonymousUserIdentity()
    {
        identityType = UserIdentityType::Anonymous;
        userName = UaString();
        password = UaString();
    }
    void setUserPasswordUserIdentity(const UaString& user, const UaString& userPassword)
    {
        identityType = UserIdentityType::UserName;
        userName = user;
        password = userPassword;
    }
    [[nodiscard]] UserIdentityType userIdentityType() const { return identityType; }

    UserIdentityType identityType = UserIdentityType::Anonymous;
    UaString userName;
    UaString password; // kept in memory only for the connect and reconnects; never logged
};

} // namespace UaClientSdk
