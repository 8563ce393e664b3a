// Image decoding through gdk-pixbuf.
#pragma once

#include <memory>

#include "bridge/plugins/image_plugin.hpp"

namespace lumeto::bridge {

// Any format gdk-pixbuf reads, converted to straight RGBA; safe on any thread.
Result<std::shared_ptr<Image>> decode_image(const Bytes& encoded);

}  // namespace lumeto::bridge
