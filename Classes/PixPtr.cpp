/*
 * Releases the Leptonica rasters held by PixPtr and silences Leptonica's messages once per
 * process.
 */
#include "Classes/PixPtr.h"

#include <leptonica/allheaders.h>

#include <mutex>

void PixDeleter::operator()(Pix* pix) const
{
    pixDestroy(&pix);
}

void quietLeptonica()
{
    static std::once_flag once;
    // Only the first call sets the severity, even when several threads make it at once.
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}
