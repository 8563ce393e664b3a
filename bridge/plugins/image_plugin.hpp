// The "image" plugin: RGBA images held as resources, made from raw pixels or decoded files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/plugins/resources.hpp"
#include "bridge/types.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// Straight (not premultiplied) RGBA, 8 bits per sample, rows packed without padding.
struct Image final : Resource {
  Bytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using ImagePtr = std::shared_ptr<const Image>;

// Checks that `rgba` holds exactly width × height pixels.
Result<std::shared_ptr<Image>> make_rgba_image(Bytes rgba, std::uint64_t width,
                                               std::uint64_t height);

// Decodes an encoded image (PNG, JPEG, ICO, ...) to RGBA.
using ImageDecoder = std::function<Result<std::shared_ptr<Image>>(const Bytes& encoded)>;

// The largest image file read from a path a page names.
inline constexpr std::uint64_t kMaxImageFileBytes = 32u * 1024 * 1024;

// The whole file, or "failed to read <path>: <cause>". Only regular files of at most `limit`
// bytes are read; opening never waits (a FIFO or a device is refused, not read).
Result<Bytes> read_file_bytes(const std::string& path, std::uint64_t limit = kMaxImageFileBytes);

// Runs blocking work (file reads and decoding) away from the caller's thread.
using BlockingRunner = std::function<void(std::function<void()>)>;

// A JSON array of integers 0..255 as bytes; nothing for any other value.
std::optional<Bytes> bytes_from_json(const nlohmann::json& value);

// An image argument as pages send it: a resource id, a file path, encoded bytes, or an object
// with `rgba`, `width` and `height`.
Result<ImagePtr> image_from_json(const nlohmann::json& value, const ResourceTable& table,
                                 const ImageDecoder& decode);

class ImagePlugin final : public Plugin {
 public:
  // `run_blocking` defaults to the worker pool.
  ImagePlugin(std::shared_ptr<ResourceTable> table, ImageDecoder decode,
              BlockingRunner run_blocking = {});
  std::string_view name() const override { return "image"; }
  bool handle_command(Invocation& inv) override;

 private:
  void new_image(Invocation& inv);
  void from_bytes(Invocation& inv);
  void from_path(Invocation& inv);
  void rgba(Invocation& inv);
  void size(Invocation& inv);
  Result<ImagePtr> image_argument(const Invocation& inv) const;

  struct Commands;  // the command table, in the .cpp

  std::shared_ptr<ResourceTable> table_;
  ImageDecoder decode_;
  BlockingRunner run_blocking_;
};

}  // namespace lumeto::bridge
