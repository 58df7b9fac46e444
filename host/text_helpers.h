// The two small text helpers every native driver carries: CopyWideText
// (bounded copy of a 16-bit text) and FindName (exact name-table lookup).
#pragma once

#include <cstddef>

#include "host_types.h"

namespace host {

// Copies source into *destination, at most count characters, after setting
// count characters of the destination to zero. count 0 means the source's
// length plus one. When *destination is null a new array of count characters
// is made with new[] and stored there; the caller frees it with delete[].
// The source is never read past its terminating zero. Returns the characters
// copied (the terminator is not copied; the zero fill supplies it).
size_t CopyWideText(HostChar** destination, const HostChar* source, size_t count);

// The second form: always behaves as count 0.
size_t CopyWideText(HostChar** destination, const HostChar* source);

// Index of the first entry equal to name, character for character and
// case-sensitive; -1 when none is (or name is null).
HostLong FindName(const HostChar* const* names, const HostChar* name, HostLong size);

}  // namespace host
