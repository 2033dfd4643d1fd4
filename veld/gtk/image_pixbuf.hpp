#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "veld/image.hpp"
#include "handles.hpp"

namespace veld::gtk {

Result<Ref<GdkPixbuf>> pixbuf_from_image(const Image& image);

}  // namespace veld::gtk
