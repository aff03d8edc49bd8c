// The security record of a session connect: message security mode, security policy, the
// server certificate taken from the chosen endpoint, and the user identity.
#pragma once

#include "uaclient/types/UaByteString.h"
#include "uaclient/types/UaString.h"

#include <cstdint>

namespace UaClientSdk {

enum class MessageSecurityMode : std::int32_t { Invalid = 0, None = 1, Sign = 2, SignAndEncrypt = 3 };

enum class UserIdentityType { Anonymous, UserName };

struct SessionSecurityInfo {
    UaString sSecurityPolicy = "http://opcfoundation.org/UA/SecurityPolicy#None";
    MessageSecurityMode messageSecurityMode = MessageSecurityMode::None;
    UaByteString serverCertificate; // DER; from the endpoint description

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
