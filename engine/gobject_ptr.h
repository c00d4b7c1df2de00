#pragma once
// Owns one reference to a GObject that gtkmm has no wrapper for (the web view and its context).
#include <glib-object.h>

#include <utility>

namespace vitrel {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Adopts a full reference; a floating one (a new widget) is sunk first, so the pointer keeps
  // the object alive even after a container that took it has let it go.
  explicit GObjectPtr(T* object) noexcept : m_object(object) {
    if (m_object && g_object_is_floating(m_object)) g_object_ref_sink(m_object);
  }
  ~GObjectPtr() { reset(); }
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  T* get() const noexcept { return m_object; }
  explicit operator bool() const noexcept { return m_object != nullptr; }
  void reset() noexcept {
    if (m_object) g_object_unref(std::exchange(m_object, nullptr));
  }

 private:
  T* m_object = nullptr;
};

}  // namespace vitrel
