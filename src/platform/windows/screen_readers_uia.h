#pragma once
// The window's client area for UI Automation: a fragment root hosted by the
// window, with one fragment per element of the last finished frame (an open
// list's items under their combo box). Providers are server-side and free
// threaded: wine 8.0 hangs on ProviderOptions_UseComThreading.
#ifdef _WIN32

#include <memory>
#include <string>

#include "platform/windows/screen_reader_link.h"
#include "platform/windows/ui_automation_api.h"

namespace varnel::platform::windows {

// New providers holding one reference each, which the caller owns.
IRawElementProviderSimple* make_uia_root(std::shared_ptr<ReaderLink> link);
IRawElementProviderSimple* make_uia_element(std::shared_ptr<ReaderLink> link, std::string id);

}  // namespace varnel::platform::windows
#endif  // _WIN32
