#pragma once
// Desktop notifications as Windows toasts: the notification manager of the Windows Runtime, under
// the application's id. The Runtime's entry points are looked up at run time, so the program
// starts where there is none (Wine); there, and wherever a step fails, the caller shows the
// notification area's balloon instead. This header names no Runtime type: the SDK's Runtime
// headers stay inside toasts.cpp (and the tests).
#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "veld/result.hpp"

namespace veld::win32 {

// What one toast shows.
struct ToastContent {
    std::string title;
    std::string body;
    std::wstring picture;  // the picture's address (a file: URL), or empty for none
    bool silent = false;
    std::vector<std::string> buttons;  // the labels, in order
};

// What the user did with a toast, run on the user-interface thread.
struct ToastOutcomes {
    std::function<void()> clicked;                   // the toast itself (the default action)
    std::function<void(std::size_t button)> chosen;  // one of its buttons
    std::function<void(HRESULT error)> failed;       // the system did not show it after all
};

// The toast's XML, every text escaped.
std::string toast_xml(const ToastContent& content);

class Toasts {
public:
    // Hands an activation factory of a Runtime class (by its name) for an interface, as
    // RoGetActivationFactory does.
    using Factories = std::function<HRESULT(const wchar_t* class_name, const IID& iid, void** factory)>;
    // Runs work on the user-interface thread (the toasts' events arrive on other threads).
    using Post = std::function<void(std::function<void()>)>;

    // The application's toasts under its id, through combase.dll's RoGetActivationFactory; an
    // error text where the system has none.
    static Result<std::unique_ptr<Toasts>> open(const std::wstring& app_id, Post post);
    // The same through other factories (the tests' stand-ins).
    static Result<std::unique_ptr<Toasts>> open(const std::wstring& app_id, Factories factories, Post post);
    ~Toasts();
    Toasts(const Toasts&) = delete;
    Toasts& operator=(const Toasts&) = delete;

    // Shows the toast under `key`, in the place of one shown before under it. An error text when a
    // step fails (nothing is shown then). User-interface thread.
    Result<void> show(const std::string& key, const ToastContent& content, ToastOutcomes outcomes);
    // Takes the toast under `key` off the screen and out of the notification centre.
    void withdraw(const std::string& key);

    struct State;

private:
    explicit Toasts(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// For the tests: the factories the system's `Toasts::open` takes from now on instead of the
// Runtime's (empty: the Runtime's again). User-interface thread.
void use_toast_factories(Toasts::Factories factories);

}  // namespace veld::win32
