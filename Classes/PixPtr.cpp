#include "Classes/PixPtr.h"

#include <leptonica/allheaders.h>

void PixDeleter::operator()(Pix* pix) const
{
    pixDestroy(&pix);
}
