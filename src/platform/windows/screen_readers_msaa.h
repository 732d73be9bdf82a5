#pragma once
// The window's client area for Microsoft Active Accessibility (MSAA): one
// IAccessible whose simple children are the elements of the last finished
// frame, in reading order. A child's id stays with its element from frame to
// frame (see ReaderLink::element_number), so the ids need not run from 1 to
// n: the children are enumerated with IEnumVARIANT.
#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <memory>

#include "platform/windows/screen_reader_link.h"

namespace varnel::platform::windows {

// A new client object holding one reference, which the caller owns.
IAccessible* make_client_accessible(std::shared_ptr<ReaderLink> link);

}  // namespace varnel::platform::windows
#endif  // _WIN32
