#pragma once
// COM references and engine callbacks. Every COM reference lives in a `Ref` that says how it was
// taken, as `glib::Ref` does for GLib; every engine event handler is a `Callback`, whose body runs
// behind the shell's one guard so that no exception reaches the engine.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "detail/guard.hpp"

namespace veld::win32 {

template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns (what a getter handed out).
    static Ref adopt(T* object) { return Ref(object); }
    // Takes a reference of its own to an object somebody else owns (an event's sender).
    static Ref borrow(T* object) {
        if (object) object->AddRef();
        return Ref(object);
    }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    Ref& operator=(const Ref& other) {
        Ref copy(other);
        std::swap(object_, copy.object_);
        return *this;
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        std::swap(object_, moved.object_);
        return *this;
    }
    ~Ref() {
        if (object_) object_->Release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // The slot a getter writes its new reference into; what was held is released first.
    T** put() {
        *this = Ref();
        return &object_;
    }
    // The same object seen through another of its interfaces; empty when it has none.
    template <class U>
    Ref<U> query(const IID& iid) const {
        Ref<U> other;
        if (object_) object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    explicit Ref(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// Text the engine allocated with the task allocator.
class CoText {
public:
    CoText() = default;
    CoText(const CoText&) = delete;
    CoText& operator=(const CoText&) = delete;
    ~CoText() { CoTaskMemFree(text_); }
    LPWSTR* put() {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    const wchar_t* get() const { return text_ ? text_ : L""; }

private:
    LPWSTR text_ = nullptr;
};

// "0x80070002: <the system's message>", for logs and for the program's error texts.
std::string hresult_text(HRESULT result);
// UTF-8 and the wide text of the system's calls (invalid sequences become U+FFFD).
std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's answer as a result: an error carrying `what` and the code's text.
inline Result<void> checked(HRESULT result, std::string_view what) {
    if (SUCCEEDED(result)) return {};
    return error(std::string(what) + ": " + hresult_text(result));
}

template <class Method>
struct InvokeOf;
template <class Interface, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    using Function = std::function<HRESULT(Args...)>;
};

// An engine handler interface (`Invoke` and IUnknown) carried out by a function. The engine holds
// it as long as the event is subscribed; the function runs on the user-interface thread, unless the
// handler says it is agile: then the system may call it on any thread, and the function must only
// read what the event carries before it posts the rest.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Callback;

template <class Interface, class Owner, class... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;
    Callback(const IID& iid, Function function, bool agile = false, const char* what = "An engine event handler")
        : iid_(iid), function_(std::move(function)), agile_(agile), what_(what) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_) || (agile_ && IsEqualIID(iid, IID_IAgileObject))) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        HRESULT result = S_OK;
        if (!detail::guarded(what_, [&] { result = function_(args...); })) return E_FAIL;
        return result;
    }

private:
    const IID& iid_;
    Function function_;
    bool agile_;
    const char* what_;
    std::atomic<ULONG> references_{1};
};

// A new handler, owned by the returned reference.
template <class Interface>
Ref<Interface> callback(const IID& iid, typename Callback<Interface>::Function function, bool agile = false,
                        const char* what = "An engine event handler") {
    return Ref<Interface>::adopt(new Callback<Interface>(iid, std::move(function), agile, what));
}

}  // namespace veld::win32
