// Scaling and PNG encoding with gdk-pixbuf, which the shell already carries for decoding: one image
// library in the program and in the packaging tool.
#include "veld/image_encode.hpp"

#include <cstring>

#include "image_pixbuf.hpp"

namespace veld {
namespace {

Image image_from_pixbuf(GdkPixbuf* pixbuf) {
    auto rgba = glib::Ref<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    Image image;
    image.width = gdk_pixbuf_get_width(rgba.get());
    image.height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    image.rgba.resize(row_bytes * static_cast<std::size_t>(image.height));
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(row) * row_bytes,
                    pixels + static_cast<std::ptrdiff_t>(row) * stride, row_bytes);
    }
    return image;
}

}  // namespace

Result<Image> scale_image(const Image& image, int width, int height) {
    if (width <= 0 || height <= 0) return error("the new size is empty");
    auto source = gtk::pixbuf_from_image(image);
    if (!source) return error(source.error());
    // HYPER averages every source pixel under a target pixel: small icons keep their thin lines.
    auto scaled = glib::Ref<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(source->get(), width, height, GDK_INTERP_HYPER));
    if (!scaled) return error("the picture could not be scaled");
    return image_from_pixbuf(scaled.get());
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
    auto pixbuf = gtk::pixbuf_from_image(image);
    if (!pixbuf) return error(pixbuf.error());
    gchar* raw_buffer = nullptr;
    gsize size = 0;
    glib::ErrorSlot failure;
    if (!gdk_pixbuf_save_to_buffer(pixbuf->get(), &raw_buffer, &size, "png", failure.out(), nullptr)) {
        return error(failure.message("the picture could not be encoded"));
    }
    glib::GCharPtr buffer(raw_buffer);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace veld
