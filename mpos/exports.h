// The library's native exports: the class list, creation and deletion of
// the mPosQuvo component.
#pragma once

#include "component_base.h"

HOST_EXPORT const HostChar* GetClassNames();
HOST_EXPORT HostLong GetClassObject(const HostChar* name, IComponentBase** out);
HOST_EXPORT HostLong DestroyObject(IComponentBase** component);
