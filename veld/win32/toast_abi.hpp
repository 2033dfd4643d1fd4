#pragma once
// The SDK's Runtime declarations of the toasts (prepared at build time, cmake/winrt.cmake), with
// short names for the toast's event handlers. Only toasts.cpp and its tests include this: the
// folder's headers of the SDK's own names stay away from the rest of the backend.
#include "winrt_abi.h"

namespace veld::win32::toast_abi {

namespace notifications = ABI::Windows::UI::Notifications;
namespace dom = ABI::Windows::Data::Xml::Dom;
using ActivatedHandler =
    ABI::Windows::Foundation::__FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable_t;
using DismissedHandler = ABI::Windows::Foundation::
    __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs_t;
using FailedHandler = ABI::Windows::Foundation::
    __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastFailedEventArgs_t;

}  // namespace veld::win32::toast_abi
