#include "xaml/types/graphics.h"

namespace xaml {

std::shared_ptr<const Brush> Brush::solid(Color color) {
    return std::make_shared<const Brush>(Brush{SolidBrush{color}, 1.0, nullptr, nullptr});
}

std::shared_ptr<const ImageSource> ImageSource::from_path(std::string path) {
    return std::make_shared<const ImageSource>(ImageSource{std::move(path)});
}

std::shared_ptr<const ImageSource> ImageSource::from_pixels(PixelImage pixels) {
    return std::make_shared<const ImageSource>(ImageSource{std::move(pixels)});
}

std::shared_ptr<const DoubleCollection> DoubleCollection::from_list(std::vector<double> values) {
    return std::make_shared<const DoubleCollection>(DoubleCollection{std::move(values)});
}

}  // namespace xaml
