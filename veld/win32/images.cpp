// Pictures through the system's imaging component: PNG, ICO (its largest entry), JPEG, GIF and BMP
// in; scaled copies and PNG out. A picture whose header claims more than 4096 x 4096 pixels is
// refused before any pixel is decoded.
#include <shlwapi.h>
#include <wincodec.h>

#include "com.hpp"
#include "veld/image.hpp"
#include "veld/image_encode.hpp"

namespace veld {
namespace {

// Applies to each side separately. A picture at the limit takes 4096 * 4096 * 4 = 67,108,864
// bytes, which fits the 32-bit sizes the imaging calls take.
constexpr UINT kLargestSide = 4096;

using win32::Ref;

// Each thread that uses the imaging component needs COM; a thread that has it keeps its own.
class Apartment {
public:
    // On a thread that is already single-threaded for COM this fails with `RPC_E_CHANGED_MODE`,
    // and COM stays usable as it was. On one already multithreaded it gives `S_FALSE`, which
    // counts as success and must be balanced.
    Apartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

private:
    HRESULT result_;
};

// The caller needs an `Apartment` that outlives the returned pointer.
Result<Ref<IWICImagingFactory>> factory() {
    Ref<IWICImagingFactory> made;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(made.put()));
    if (FAILED(result)) return error("the imaging component is unavailable: " + win32::hresult_text(result));
    return made;
}

// The last step of both decoding and scaling: turns an imaging source into tightly packed RGBA
// rows. The limit therefore holds for scaled results too, so a copy 5000 pixels wide is refused
// here.
Result<Image> pixels_of(IWICImagingFactory* imaging, IWICBitmapSource* source) {
    UINT width = 0, height = 0;
    if (FAILED(source->GetSize(&width, &height)) || width == 0 || height == 0) return error("the picture is empty");
    if (width > kLargestSide || height > kLargestSide) return error("the picture is larger than 4096 x 4096 pixels");
    Ref<IWICFormatConverter> converter;
    if (FAILED(imaging->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return error("the picture's pixels cannot be read");
    }
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // Four bytes a pixel with no padding between rows: 2 x 3 pixels give a row of 8 bytes and a
    // buffer of 24. The first factor is widened so that the product is computed in `std::size_t`.
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data()))) {
        return error("the picture's pixels cannot be read");
    }
    return image;
}

Result<Ref<IWICBitmap>> bitmap_of(IWICImagingFactory* imaging, const Image& image) {
    // The imaging call is told the buffer's size and row length, so both must agree with the
    // picture. The signs are tested first because a negative side would turn into a huge unsigned
    // one in the casts.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return error("the picture's pixels do not match its size");
    }
    Ref<IWICBitmap> bitmap;
    HRESULT made = imaging->CreateBitmapFromMemory(static_cast<UINT>(image.width), static_cast<UINT>(image.height),
                                                   GUID_WICPixelFormat32bppRGBA, static_cast<UINT>(image.width) * 4,
                                                   static_cast<UINT>(image.rgba.size()),
                                                   const_cast<BYTE*>(image.rgba.data()), bitmap.put());
    if (FAILED(made)) return error("the picture cannot be made: " + win32::hresult_text(made));
    return bitmap;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> data) {
    if (data.empty()) return error("no image data");
    // Declared before the COM pointers so that it is destroyed after them: they must be released
    // before `CoUninitialize`. The same order matters in `scale_image` and `encode_png`.
    Apartment apartment;
    auto imaging = factory();
    if (!imaging) return error(imaging.error());
    auto stream = Ref<IStream>::adopt(SHCreateMemStream(data.data(), static_cast<UINT>(data.size())));
    if (!stream) return error("out of memory");
    Ref<IWICBitmapDecoder> decoder;
    if (FAILED((*imaging)->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                   decoder.put()))) {
        return error("not a picture this system can read");
    }
    UINT frames = 0;
    // The result is not looked at because `frames` starts at zero, so a failure ends as "no image"
    // below.
    decoder->GetFrameCount(&frames);
    if (frames == 0) return error("the picture holds no image");
    // An icon file holds one entry per size: the largest is the best source for any size.
    UINT best = 0, best_width = 0;
    // A single frame needs no search and stays at index 0. For entries 16, 48 and 32 wide, `best`
    // goes 0, 1, 1. Equal widths keep the earlier entry, and unreadable or too wide ones are
    // passed over; if none qualifies, index 0 is tried and `pixels_of` decides.
    for (UINT i = 0; i < frames && frames > 1; ++i) {
        Ref<IWICBitmapFrameDecode> frame;
        UINT width = 0, height = 0;
        if (FAILED(decoder->GetFrame(i, frame.put())) || FAILED(frame->GetSize(&width, &height))) continue;
        if (width > best_width && width <= kLargestSide) {
            best = i;
            best_width = width;
        }
    }
    Ref<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(best, frame.put()))) return error("the picture cannot be read");
    return pixels_of(imaging->get(), frame.get());
}

// The two sides are scaled independently, so proportions are the caller's concern: 100 x 50 scaled
// to 32 x 32 comes out stretched.
Result<Image> scale_image(const Image& image, int width, int height) {
    if (width <= 0 || height <= 0) return error("a picture needs a size");
    Apartment apartment;
    auto imaging = factory();
    if (!imaging) return error(imaging.error());
    auto bitmap = bitmap_of(imaging->get(), image);
    if (!bitmap) return error(bitmap.error());
    Ref<IWICBitmapScaler> scaler;
    if (FAILED((*imaging)->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(bitmap->get(), static_cast<UINT>(width), static_cast<UINT>(height),
                                  WICBitmapInterpolationModeFant))) {
        return error("the picture cannot be scaled");
    }
    return pixels_of(imaging->get(), scaler.get());
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
    Apartment apartment;
    auto imaging = factory();
    if (!imaging) return error(imaging.error());
    auto bitmap = bitmap_of(imaging->get(), image);
    if (!bitmap) return error(bitmap.error());
    // Starts empty and grows as the encoder writes.
    auto stream = Ref<IStream>::adopt(SHCreateMemStream(nullptr, 0));
    Ref<IWICBitmapEncoder> encoder;
    Ref<IWICBitmapFrameEncode> frame;
    // A variable because `SetPixelFormat` takes it in and out, and may write back the format the
    // encoder chose instead.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppRGBA;
    // The chain runs left to right and stops at the first failure. The order is the encoder's own:
    // it is initialized before it makes a frame, the frame is described before its pixels are
    // written, and the frame is committed before the file.
    if (!stream || FAILED((*imaging)->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.put(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height))) ||
        FAILED(frame->SetPixelFormat(&format)) || FAILED(frame->WriteSource(bitmap->get(), nullptr)) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
        return error("the picture cannot be written as PNG");
    }
    STATSTG stat{};
    // `STATFLAG_NONAME` leaves out the stream's name, which would otherwise be allocated for the
    // caller to free.
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Writing left the position away from the start, so without this the read would miss the data.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    // Trims the buffer to what was really read.
    bytes.resize(read);
    return bytes;
}

}  // namespace veld
