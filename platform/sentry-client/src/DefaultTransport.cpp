#include "nvk/SentrySDK.h"

namespace nvk::sentry {

TransportPtr makeDefaultTransport(const Dsn&, const Options&) { return nullptr; }

}  // namespace nvk::sentry
