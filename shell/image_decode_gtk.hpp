// Image decoding through gdk-pixbuf, handed to the image and menu plugins.
#pragma once

#include <memory>

#include "bridge/plugins/image_plugin.hpp"

namespace lumeto::shell {

// Any format gdk-pixbuf reads, converted to straight RGBA; safe on any thread.
Result<std::shared_ptr<bridge::Image>> decode_image(const bridge::Bytes& encoded);

}  // namespace lumeto::shell
