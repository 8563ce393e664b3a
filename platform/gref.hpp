// Owning reference to a GObject: one unref when it goes away, whatever path leaves the scope.
#pragma once

#include <glib-object.h>

#include <utility>

namespace lumeto {

template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller already owns (a "transfer full" return value).
  static GRef adopt(T* p) { return GRef(p); }
  // Adds a reference of its own.
  static GRef share(T* p) {
    if (p != nullptr) g_object_ref(p);
    return GRef(p);
  }
  GRef(const GRef& o) : p_(o.p_) {
    if (p_ != nullptr) g_object_ref(p_);
  }
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_ != nullptr) g_object_unref(p_);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to a "transfer full" parameter.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  explicit GRef(T* p) : p_(p) {}
  T* p_ = nullptr;
};

}  // namespace lumeto
