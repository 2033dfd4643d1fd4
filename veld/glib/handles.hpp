#pragma once
// Owning handles for GLib, GObject and signal references: nothing outside this file is ever freed by
// hand. It needs GObject only, so the backend and the web process extension share it.
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace veld::glib {

// A pointer freed by `Free`: Handle<GVariant, g_variant_unref>, Handle<char, g_free>.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
template <class T, auto Free>
using Handle = std::unique_ptr<T, FreeWith<Free>>;

using GCharPtr = Handle<char, g_free>;
using GErrorPtr = Handle<GError, g_error_free>;
using VariantPtr = Handle<GVariant, g_variant_unref>;

// Where a call reports its failure: `out()` is passed as the call's `GError**`, and the slot is asked
// afterwards.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() { clear(); }
    // GLib wants an empty slot: what an earlier call left is dropped.
    GError** out() {
        clear();
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    GError* get() const { return error_; }
    // The failure's text, or `fallback` when the call reported none.
    std::string message(const char* fallback = "unknown error") const {
        return error_ && error_->message ? error_->message : fallback;
    }

private:
    void clear() {
        if (error_) g_error_free(error_);
        error_ = nullptr;
    }
    GError* error_ = nullptr;
};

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

}  // namespace veld::glib
