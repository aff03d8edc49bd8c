// All service structures the codec knows, for code that builds or reads whole messages.
#pragma once

#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/codec/MessageCodec.h"
#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/codec/services/CallService.h"
#include "uaclient/codec/services/DataTypeDefinitions.h"
#include "uaclient/codec/services/DiscoveryService.h"
#include "uaclient/codec/services/EndpointTypes.h"
#include "uaclient/codec/services/ReadService.h"
#include "uaclient/codec/services/SecureChannelService.h"
#include "uaclient/codec/services/ServiceHeaders.h"
#include "uaclient/codec/services/SessionService.h"
#include "uaclient/codec/services/TranslateBrowsePathsService.h"
#include "uaclient/codec/services/WriteService.h"
