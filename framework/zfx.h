// zfx.h: the whole runtime framework in one include.
#ifndef ZFX_H
#define ZFX_H

#include "CStringBuffer.h"
#include "ZfxLogger.h"
#include "ZfxPtrList.h"
#include "zfxbase64.h"
#include "zfxconfig.h"
#include "zfxruntime.h"

#endif // ZFX_H
