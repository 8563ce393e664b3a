// Accelerators as the toolkit takes them.
#pragma once

#include <gtk/gtk.h>

#include "bridge/plugins/accelerator.hpp"

namespace lumeto::shell {

struct GdkAccelerator {
  guint key = 0;  // 0 when the toolkit has no such key
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

GdkAccelerator gdk_accelerator(const bridge::Accelerator& accelerator);

}  // namespace lumeto::shell
