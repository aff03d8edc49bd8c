// The whole host extension API in one include.
#pragma once

#include "host/api/Alarm.h"
#include "host/api/Binary.h"
#include "host/api/Command.h"
#include "host/api/Containers.h"
#include "host/api/Context.h"
#include "host/api/Enums.h"
#include "host/api/ErrorValue.h"
#include "host/api/Event.h"
#include "host/api/Interfaces.h"
#include "host/api/Localizable.h"
#include "host/api/Message.h"
#include "host/api/Session.h"
#include "host/api/String.h"
#include "host/api/Time.h"
#include "host/api/Value.h"
#include "host/api/ValueType.h"
