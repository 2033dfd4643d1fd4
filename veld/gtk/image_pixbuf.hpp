/*
 * Declares the checked step from RGBA bytes to a GdkPixbuf.
 */
#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "glib/handles.hpp"
#include "veld/image.hpp"

namespace veld::gtk {

Result<glib::Ref<GdkPixbuf>> pixbuf_from_image(const Image& image);

}  // namespace veld::gtk
