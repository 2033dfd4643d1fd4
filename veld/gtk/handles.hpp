#pragma once
// Owning handles for GLib, GObject and signal references: nothing here is ever freed by hand.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace veld::gtk {

struct GFreeDeleter {
    void operator()(void* pointer) const { g_free(pointer); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// A strong reference to a GObject; copies take another reference.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static Ref adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Takes a new reference to a borrowed object.
    static Ref borrow(T* object) {
        if (object) g_object_ref(object);
        return adopt(object);
    }
    // Floating references (fresh widgets) are sunk so that this handle owns one real reference.
    static Ref sink(T* object) {
        if (object) g_object_ref_sink(object);
        return adopt(object);
    }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_) g_object_unref(object_);
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { Ref().swap_with(*this); }

private:
    void swap_with(Ref& other) { std::swap(object_, other.object_); }
    T* object_ = nullptr;
};

// One signal connection, disconnected when the handle goes (if the instance is still alive).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            if (other.instance_) {
                g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
                instance_ = std::exchange(other.instance_, nullptr);
                id_ = std::exchange(other.id_, 0);
                g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
            }
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }
    void disconnect() {
        if (instance_) {
            if (g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            instance_ = nullptr;
        }
    }

private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

template <class Callback>
SignalConnection connect(gpointer instance, const char* signal, Callback callback, gpointer data) {
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

}  // namespace veld::gtk
