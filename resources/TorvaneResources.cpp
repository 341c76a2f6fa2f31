#include "resources/TorvaneResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerEmbeddedResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace TorvaneResources {

void ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, registerEmbeddedResources);
}

} // namespace TorvaneResources
