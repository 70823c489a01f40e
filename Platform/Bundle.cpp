/*
 * Returns the version text the build defines as QUILLO_VERSION; the build stops without it.
 */
#include "Platform/Bundle.h"

#ifndef QUILLO_VERSION
#error "The build must define QUILLO_VERSION"
#endif

namespace platform {

std::string Bundle::version()
{
    return QUILLO_VERSION;
}

} // namespace platform
