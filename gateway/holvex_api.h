// The authorisation module's functions as the driver calls them: one
// declaration each, with the module's calling convention (the C default,
// __cdecl) and plain export names. Instance handles are 32-bit integers;
// texts are narrow and belong to the module, so the driver copies each one
// at once and never frees it.
#pragma once

#include <cstdint>

#define HX_API __cdecl

namespace gateway::hx {

using InitInstance = int32_t(HX_API*)(const char* cfgPath);
using AuthRequest = const char*(HX_API*)(int32_t instance, int32_t protocol, const char* request);
using GetAuthResult = const char*(HX_API*)(int32_t instance);
using GetAuthReceipt = const char*(HX_API*)(int32_t instance);
using ReleaseInstance = int32_t(HX_API*)(int32_t instance);
using GetLastError = int32_t(HX_API*)(int32_t instance);
using GetErrorDescription = const char*(HX_API*)(int32_t code);
using GetVersion = int32_t(HX_API*)();
using GetVersionDescription = const char*(HX_API*)();
using GetInfo = const char*(HX_API*)(int32_t instance);
using IsTestSpace = int32_t(HX_API*)(int32_t instance);
using IsCodeSucessfull = int32_t(HX_API*)(int32_t code);
using IsAuthorizationSupport = int32_t(HX_API*)(int32_t instance);
using DlgGetRecNumber = const char*(HX_API*)();
using UpdateInstance = int32_t(HX_API*)(int32_t instance, const char* option);

}  // namespace gateway::hx
