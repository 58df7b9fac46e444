// OLE types and calls for the COM add-in contract. Windows: the platform's
// own headers and libraries. Linux: our small layout-compatible layer.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>
#else
#include "ole_linux.h"
#endif
