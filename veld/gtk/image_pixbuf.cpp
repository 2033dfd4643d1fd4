// Image decoding with gdk-pixbuf. Its ICO loader skips entries stored as PNG (the usual form of
// large icons), so icons are taken apart here and each entry decoded on its own.
#include "image_pixbuf.hpp"

#include <algorithm>
#include <cstring>

namespace veld::gtk {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool starts_with_png(std::span<const std::uint8_t> data) {
    return data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

std::uint32_t read_le(std::span<const std::uint8_t> data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + static_cast<std::size_t>(i)];
    return value;
}

// Icons and notification pictures are small. A header may claim any size, and the loaders allocate
// what it claims before reading a pixel: a few bytes from a web page would cost gigabytes.
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t{4096} * 4096;

bool acceptable_size(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           std::int64_t{width} * height <= kMaxPixels;
}

struct SizeRequest {
    int scalable_side = 0;  // a scalable picture is drawn this large on its longer side; 0: as it says
    bool too_large = false;
};

// Told the size before it allocates, the loader is asked for none at all when the size is too
// large: a width and height of zero make every loader stop there. A scalable picture is asked for
// the requested size instead of the one it names.
void prepare_size(GdkPixbufLoader* loader, int width, int height, gpointer request_pointer) {
    auto* request = static_cast<SizeRequest*>(request_pointer);
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (request->scalable_side > 0 && format && gdk_pixbuf_format_is_scalable(format) && width > 0 && height > 0) {
        const double scale = static_cast<double>(request->scalable_side) / std::max(width, height);
        width = std::max(1, static_cast<int>(width * scale + 0.5));
        height = std::max(1, static_cast<int>(height * scale + 0.5));
        if (acceptable_size(width, height)) {
            gdk_pixbuf_loader_set_size(loader, width, height);
            return;
        }
    }
    if (acceptable_size(width, height)) return;
    request->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

Result<glib::Ref<GdkPixbuf>> load_with(std::span<const std::uint8_t> data, const char* type, int scalable_side = 0) {
    glib::ErrorSlot failure;
    auto loader = glib::Ref<GdkPixbufLoader>::adopt(type ? gdk_pixbuf_loader_new_with_type(type, failure.out())
                                                         : gdk_pixbuf_loader_new());
    if (failure) return error(failure.message());
    SizeRequest request{std::clamp(scalable_side, 0, kMaxSide)};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(prepare_size), &request);
    bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), failure.out());
    // A failed write leaves its error in the slot; the loader is still closed, without asking again.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? failure.out() : nullptr);
    if (request.too_large) return error("the image is too large");
    if (failure) return error(failure.message());
    if (!written || !closed) return error("the image could not be decoded");
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return error("the image could not be decoded");
    return glib::Ref<GdkPixbuf>::borrow(pixbuf);
}

// The largest entry of an icon file, decoded.
Result<glib::Ref<GdkPixbuf>> load_icon(std::span<const std::uint8_t> data) {
    if (data.size() < 6) return error("the icon file is truncated");
    std::size_t count = read_le(data, 4, 2);
    if (count == 0) return error("the icon file has no images");
    if (data.size() < 6 + 16 * count) return error("the icon directory is truncated");
    std::size_t best = count;
    std::uint32_t best_area = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = 6 + 16 * i;
        std::uint32_t width = data[entry] ? data[entry] : 256;
        std::uint32_t height = data[entry + 1] ? data[entry + 1] : 256;
        std::uint32_t size = read_le(data, entry + 8, 4);
        std::uint32_t offset = read_le(data, entry + 12, 4);
        if (offset > data.size() || size > data.size() - offset) continue;
        if (width * height > best_area) {
            best_area = width * height;
            best = i;
        }
    }
    if (best == count) return error("the icon file has no readable image");
    std::size_t entry = 6 + 16 * best;
    std::uint32_t size = read_le(data, entry + 8, 4);
    std::uint32_t offset = read_le(data, entry + 12, 4);
    auto image = data.subspan(offset, size);
    if (starts_with_png(image)) return load_with(image, "png");
    // A bitmap entry: hand the loader a one-entry icon file.
    std::vector<std::uint8_t> single(6 + 16);
    single[2] = 1;
    single[4] = 1;
    std::memcpy(single.data() + 6, data.data() + entry, 16);
    std::uint32_t new_offset = 6 + 16;
    for (int i = 0; i < 4; ++i) single[6 + 12 + static_cast<std::size_t>(i)] = (new_offset >> (8 * i)) & 0xff;
    single.insert(single.end(), image.begin(), image.end());
    return load_with(single, "ico");
}

}  // namespace

Result<glib::Ref<GdkPixbuf>> pixbuf_from_image(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return error("the image is empty or malformed");
    }
    glib::Handle<GBytes, g_bytes_unref> bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return glib::Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                                 image.height, image.width * 4));
}

}  // namespace veld::gtk

namespace veld {

namespace {

Result<Image> decode(std::span<const std::uint8_t> data, int scalable_side) {
    Result<glib::Ref<GdkPixbuf>> pixbuf = error("no image data");
    if (data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0) {
        pixbuf = gtk::load_icon(data);
    } else if (!data.empty()) {
        pixbuf = gtk::load_with(data, nullptr, scalable_side);
    }
    if (!pixbuf) return error(pixbuf.error());
    auto rgba = glib::Ref<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf->get(), FALSE, 0, 0, 0));
    Image image;
    image.width = gdk_pixbuf_get_width(rgba.get());
    image.height = gdk_pixbuf_get_height(rgba.get());
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    image.rgba.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) * 4,
                    pixels + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(image.width) * 4);
    }
    return image;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> data) { return decode(data, 0); }

Result<Image> decode_image_drawn_at(std::span<const std::uint8_t> data, int side) { return decode(data, side); }

}  // namespace veld
