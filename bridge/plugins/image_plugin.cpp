/*
 * Makes images and keeps them as resources in the ResourceTable shared with other plugins. An
 * image comes from RGBA pixels with their size, from encoded bytes sent as the raw body or a JSON
 * byte array, or from a file path. hold adds each new image to the table and answers with its
 * resource id. Reading the file and decoding it run on run_blocking_; rgba and size read a held
 * image back. image_from_json accepts any of the four forms, an existing id included.
 */
#include "bridge/plugins/image_plugin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/arguments.hpp"
#include "platform/worker_pool.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

Result<std::shared_ptr<Image>> decode_with(const ImageDecoder& decode, const Bytes& bytes) {
  // With an empty decoder, every encoded-bytes path fails with this text instead of calling it.
  if (!decode) return error("image decoding is not available");
  return decode(bytes);
}

}  // namespace

ImagePlugin::ImagePlugin(std::shared_ptr<ResourceTable> table, ImageDecoder decode,
                         BlockingRunner run_blocking)
    : table_(std::move(table)),
      decode_(std::move(decode)),
      run_blocking_(run_blocking ? std::move(run_blocking) : BlockingRunner(run_on_worker)) {}

Result<std::shared_ptr<Image>> make_rgba_image(Bytes rgba, std::uint64_t width,
                                               std::uint64_t height) {
  if (width == 0 || height == 0) return error("image width and height must not be zero");
  // Each side must fit in 32 bits, and width*height*4 must not overflow before it is compared; a
  // 2x3 image, for example, needs exactly 24 bytes. When the product would overflow, the error
  // text says "smaller" instead of giving a byte count.
  if (width > UINT32_MAX || height > UINT32_MAX || width > UINT64_MAX / 4 / height ||
      rgba.size() != width * height * 4) {
    return error("the RGBA data of a " + std::to_string(width) + "x" + std::to_string(height) +
                 " image must be " +
                 (width > UINT64_MAX / 4 / height ? std::string("smaller")
                                                  : std::to_string(width * height * 4)) +
                 " bytes long, not " + std::to_string(rgba.size()));
  }
  auto image = std::make_shared<Image>();
  image->rgba = std::move(rgba);
  image->width = static_cast<std::uint32_t>(width);
  image->height = static_cast<std::uint32_t>(height);
  return image;
}

Result<Bytes> read_file_bytes(const std::string& path, std::uint64_t limit) {
  auto failed = [&](std::string cause) { return error("failed to read " + path + ": " + cause); };
  // Non-blocking open: a FIFO without a writer must not hold the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed(std::strerror(errno));
  // Closes the descriptor on every return below, errors included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");
  // Refuses an oversized file from its recorded size, before any read.
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return failed("larger than " + std::to_string(limit) + " bytes");
  }
  Bytes out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried; zero bytes means end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(std::strerror(errno));
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      return failed("larger than " + std::to_string(limit) + " bytes");
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

// Each element must be an integer from 0 to 255. [1, 256] and [1.5] give nothing, while [] gives
// empty bytes.
std::optional<Bytes> bytes_from_json(const J& value) {
  if (!value.is_array()) return std::nullopt;
  Bytes out;
  out.reserve(value.size());
  for (const auto& b : value) {
    if (!b.is_number_integer()) return std::nullopt;
    const auto n = b.get<std::int64_t>();
    if (n < 0 || n > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

Result<ImagePtr> image_from_json(const J& value, const ResourceTable& table,
                                 const ImageDecoder& decode) {
  // The forms are tried in order: a non-negative integer is a resource id, a string is a file
  // path, a byte array is encoded data, and an object with "rgba" holds raw pixels. Ids above
  // UINT32_MAX are not looked up and fail as bad resources.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    const auto rid = value.get<std::uint64_t>();
    auto image = rid <= UINT32_MAX ? table.get<Image>(static_cast<ResourceId>(rid)) : nullptr;
    if (!image) return error(bad_resource_text(static_cast<ResourceId>(rid)));
    return ImagePtr(image);
  }
  if (value.is_string()) {
    auto bytes = read_file_bytes(value.get<std::string>());
    if (!bytes) return error(bytes.error());
    auto image = decode_with(decode, *bytes);
    if (!image) return error(image.error());
    return ImagePtr(*image);
  }
  if (auto bytes = bytes_from_json(value)) {
    auto image = decode_with(decode, *bytes);
    if (!image) return error(image.error());
    return ImagePtr(*image);
  }
  if (value.is_object() && value.contains("rgba")) {
    auto rgba = bytes_from_json(value["rgba"]);
    const J& w = value.value("width", J());
    const J& h = value.value("height", J());
    // Width and height must be non-negative integers; a negative or floating value falls through
    // to the final error.
    auto natural = [](const J& n) {
      return n.is_number_unsigned() || (n.is_number_integer() && n.get<std::int64_t>() >= 0);
    };
    if (rgba && natural(w) && natural(h)) {
      auto image =
          make_rgba_image(std::move(*rgba), w.get<std::uint64_t>(), h.get<std::uint64_t>());
      if (!image) return error(image.error());
      return ImagePtr(*image);
    }
  }
  // Negative numbers, objects lacking a valid "rgba", width or height, and every other value end
  // here.
  return error("expected an image: a resource id, a file path, encoded bytes or RGBA pixels");
}

namespace {

// Keeps a made image as a resource: its id, or why there is none.
Result<J> hold(ResourceTable& table, Result<std::shared_ptr<Image>> image) {
  if (!image) return error(image.error());
  // The table can refuse the image; its error is passed on as the answer.
  auto rid = table.add(std::move(*image));
  if (!rid) return error(rid.error());
  return J(*rid);
}

Result<Bytes> bytes_argument(const Invocation& inv, std::string_view name) {
  auto value = args::required<J>(inv, name);
  if (!value) return error(value.error());
  auto bytes = bytes_from_json(*value);
  if (!bytes) return error(invalid_args_text(name, inv.command, "expected a sequence of bytes"));
  return std::move(*bytes);
}

}  // namespace

struct ImagePlugin::Commands {
  using P = ImagePlugin;
  using A = ArgType;
  // Shared by rgba and size, which both take only a resource id.
  static constexpr ArgList kImage{{"rid", A::kUnsigned}};
  static constexpr auto kRows = std::to_array<Command<P>>({
      {"new",
       &P::new_image,
       {{"rgba", A::kAny}, {"width", A::kUnsigned}, {"height", A::kUnsigned}}},
      {"from_bytes", &P::from_bytes, {{"bytes", A::kAny}}},
      {"from_path", &P::from_path, {{"path", A::kString}}},
      {"rgba", &P::rgba, kImage},
      {"size", &P::size, kImage},
  });
};

bool ImagePlugin::handle_command(Invocation& inv) {
  return run_command(*this, Commands::kRows, inv);
}

void ImagePlugin::new_image(Invocation& inv) {
  answer(inv, [&]() -> Result<J> {
    auto bytes = bytes_argument(inv, "rgba");
    if (!bytes) return error(bytes.error());
    auto width = args::required<std::uint64_t>(inv, "width");
    if (!width) return error(width.error());
    auto height = args::required<std::uint64_t>(inv, "height");
    if (!height) return error(height.error());
    // Arguments are read in the order rgba, width, height, and the first failure is the answer.
    return hold(*table_, make_rgba_image(std::move(*bytes), *width, *height));
  }());
}

void ImagePlugin::from_bytes(Invocation& inv) {
  // Raw bytes arrive as the whole body; JSON callers put them under `bytes`.
  if (const auto* raw = std::get_if<Bytes>(&inv.request.body)) {
    // Decoding runs here on the caller's thread, unlike from_path.
    return answer(inv, hold(*table_, decode_with(decode_, *raw)));
  }
  auto bytes = bytes_argument(inv, "bytes");
  if (!bytes) return answer(inv, error(bytes.error()));
  answer(inv, hold(*table_, decode_with(decode_, *bytes)));
}

void ImagePlugin::from_path(Invocation& inv) {
  auto path = args::required<std::string>(inv, "path");
  if (!path) return answer(inv, error(path.error()));
  // Reading and decoding may take long; they run off the caller's thread.
  run_blocking_([path = *path, decode = decode_, table = table_, respond = inv.respond] {
    auto bytes = read_file_bytes(path);
    if (!bytes) return respond(response_of(error(bytes.error())));
    respond(response_of(hold(*table, decode_with(decode, *bytes))));
  });
}

// Reads the rid argument; an id for which the table returns no image fails with the bad-resource
// text.
Result<ImagePtr> ImagePlugin::image_argument(const Invocation& inv) const {
  auto rid = resource_id_argument(inv);
  if (!rid) return error(rid.error());
  auto image = table_->get<Image>(*rid);
  if (!image) return error(bad_resource_text(*rid));
  return ImagePtr(image);
}

void ImagePlugin::rgba(Invocation& inv) {
  auto image = image_argument(inv);
  if (!image) return answer(inv, error(image.error()));
  // The pixels go back as a bytes response, not as JSON.
  answer_response(inv, BridgeResponse::ok_bytes((*image)->rgba));
}

void ImagePlugin::size(Invocation& inv) {
  auto image = image_argument(inv);
  if (!image) return answer(inv, error(image.error()));
  answer(inv, J{{"width", (*image)->width}, {"height", (*image)->height}});
}

}  // namespace lumeto::bridge
