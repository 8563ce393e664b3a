/*
 * Makes the process's invoke key from 16 random bytes. fill_random keeps calling getrandom until
 * the buffer is full, because one call may fill only part of it.
 */
#include "bridge/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "platform/z85.hpp"

namespace lumeto::bridge {
namespace {

Status<> fill_random(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // An interrupted call is retried; any failure other than these two ends with an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) break;  // old kernel: fall back to the device below
    return error(std::string("getrandom failed: ") + std::strerror(errno));
  }
  if (done == size) return ok();
  std::ifstream dev("/dev/urandom", std::ios::binary);
  dev.read(reinterpret_cast<char*>(out + done), static_cast<std::streamsize>(size - done));
  // A short read leaves the stream failed, so a key with unfilled bytes is never returned.
  if (!dev) return error("cannot read /dev/urandom");
  return ok();
}

}  // namespace

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = fill_random(bytes.data(), bytes.size()); !filled) {
    return error(filled.error());
  }
  return z85::encode(bytes);
}

}  // namespace lumeto::bridge
