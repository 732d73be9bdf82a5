#include "shell/installer_frame.h"

#include <utility>

#include "ui/window_layout.h"

namespace varnel {

FrameUpdate installer_frame(std::shared_ptr<InstallerApp> app) {
  return [app = std::move(app)](FrameContext& context) {
    app->take_in_updates(context);
    draw_window(*app, context);
  };
}

}  // namespace varnel
