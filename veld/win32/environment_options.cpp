/*
 * Builds the COM object the engine questions while it makes an environment, which is how the
 * switches and the asset scheme reach it. `make_environment_options` puts the switches into an
 * `EnvironmentOptions`, whose constructor also creates a `SchemeRegistration` for the asset
 * scheme. The engine reads them back through getters that give out copied strings and counted
 * references, which the receiver must free or release. Both classes take their lifetime from the
 * reference count in `Object`, so they live on the heap and end with their last `Release`.
 */
#include "environment_options.hpp"

#include <atomic>
#include <vector>

#include "veld/assets.hpp"

namespace veld::win32 {
namespace {

// A copy the engine owns, as its getters expect.
HRESULT copy_text(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    // The size is in bytes and includes the terminator: with two-byte Windows characters, "abc"
    // takes (3 + 1) * 2 = 8. An empty text still yields a valid string holding just the
    // terminator, not null. The memory comes from the COM task allocator because the receiver
    // frees it with `CoTaskMemFree`.
    auto size = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(size));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
}

// Reference counting for an object with one or several COM interfaces. The one pair of overrides
// serves all the bases, so there is a single count whichever interface pointer a call comes
// through. `QueryInterface` is left to the derived class, which knows its interfaces.
template <class... Interfaces>
class Object : public Interfaces... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the member no longer exists after `delete this`.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Virtual so that `delete this` in the base destroys the derived object, and protected so that
    // outside code has to go through `Release`.
    virtual ~Object() = default;

private:
    // Starts at one, the creator's own reference. `adopt` takes that one over; adding another for
    // a new object would keep it from ever being freed.
    std::atomic<ULONG> references_{1};
};

// The name is the one thing that varies here. The other getters give fixed answers, and their
// setters report success without storing anything, so a value put here does not come back.
class SchemeRegistration final : public Object<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit SchemeRegistration(std::wstring name) : name_(std::move(name)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
            *object = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy_text(name_, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        if (!secure) return E_POINTER;
        *secure = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        // Zero with a null array leaves the caller nothing to free.
        if (!count || !origins) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* authority) override {
        if (!authority) return E_POINTER;
        *authority = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

private:
    std::wstring name_;
};

class EnvironmentOptions final : public Object<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    // The scheme's characters are widened one by one, which is enough because URL schemes are
    // ASCII.
    explicit EnvironmentOptions(std::wstring switches) : switches_(std::move(switches)) {
        schemes_.push_back(Ref<ICoreWebView2CustomSchemeRegistration>::adopt(
            new SchemeRegistration(std::wstring(kAssetScheme.begin(), kAssetScheme.end()))));
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // `IUnknown` is answered through the same base each time. COM compares `IUnknown` pointers
        // to tell whether two interfaces belong to one object, and the two bases here have
        // different addresses.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_text(switches_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        // Null is stored as an empty text, since a `std::wstring` cannot be assigned a null
        // pointer.
        switches_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_text(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_text(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE
    GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (!count || !registrations) return E_POINTER;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*) * schemes_.size()));
        // The outputs are written after this check, so a failed call leaves them untouched. On
        // success the caller owns the array and one reference to each entry.
        if (!list) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            list[i] = schemes_[i].get();
            list[i]->AddRef();
        }
        *count = static_cast<UINT32>(schemes_.size());
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
        // The new list replaces the old one, including the asset scheme from the constructor; a
        // count of zero leaves no scheme at all. `borrow` is used because the caller keeps its own
        // references.
        schemes_.clear();
        for (UINT32 i = 0; i < count; ++i) {
            schemes_.push_back(Ref<ICoreWebView2CustomSchemeRegistration>::borrow(registrations[i]));
        }
        return S_OK;
    }

private:
    std::wstring switches_;
    std::wstring language_;
    // The oldest runtime with every interface the backend asks for.
    std::wstring target_version_ = L"86.0.616.0";
    std::vector<Ref<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

// The returned `Ref` holds the sole reference, so dropping it unused frees the options and,
// through `schemes_`, the registration.
Ref<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& switches) {
    return Ref<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(wide(switches)));
}

}  // namespace veld::win32
