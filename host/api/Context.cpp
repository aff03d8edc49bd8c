/*
 * Returns the shared session, or one static empty Session when none is set.
 */
#include "host/api/Context.h"

namespace ZuvoSrv {

const Session& Context::session() const
{
    static const Session none;
    return session_ ? *session_ : none;
}

} // namespace ZuvoSrv
