// The host's own members of the listener interfaces: each listener's type() and destructor.
#include "host/api/Interfaces.h"

namespace ZuvoSrv {

// Defined here and not in the header. The interface destructors below are defined the same way, so
// all of them live in this one file.
IZuvoSrvListener::~IZuvoSrvListener() = default;

// Each expansion defines two members of one listener interface: type(), which returns the named
// ListenerType enumerator, and the defaulted destructor. Kind must be an enumerator of
// ListenerType.
#define ZUVO_LISTENER_MEMBERS(Interface, Kind)                          \
    ListenerType Interface::type() const { return ListenerType::Kind; } \
    Interface::~Interface() = default;

// One line per listener interface declared in Interfaces.h. An interface added there needs its own
// line here, or its type() and destructor have no definition and linking fails once they are used.
ZUVO_LISTENER_MEMBERS(IZuvoSrvRequestListener, Request)
ZUVO_LISTENER_MEMBERS(IZuvoSrvShutdownListener, Shutdown)
ZUVO_LISTENER_MEMBERS(IZuvoSrvConfigListener, Config)
ZUVO_LISTENER_MEMBERS(IZuvoSrvSessionListener, Session)
ZUVO_LISTENER_MEMBERS(IZuvoSrvEventListener, Event)
ZUVO_LISTENER_MEMBERS(IZuvoSrvAlarmProviderListener, AlarmProvider)
ZUVO_LISTENER_MEMBERS(IZuvoSrvExportListener, Export)
ZUVO_LISTENER_MEMBERS(IZuvoSrvAsyncRequestListener, AsyncRequest)
ZUVO_LISTENER_MEMBERS(IZuvoSrvSubscriptionListener, Subscription)
ZUVO_LISTENER_MEMBERS(IZuvoSrvAuthListener, Auth)
ZUVO_LISTENER_MEMBERS(IZuvoSrvEventLocalizationListener, EventLocalization)
ZUVO_LISTENER_MEMBERS(IZuvoSrvAsyncEventLocalizationListener, AsyncEventLocalization)

#undef ZUVO_LISTENER_MEMBERS

} // namespace ZuvoSrv
