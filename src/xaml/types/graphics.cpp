#include "xaml/types/graphics.h"

#include <iterator>

namespace xaml {

namespace {
// The children of the groups released while the outermost group of the
// thread goes, on that group's stack.
thread_local std::vector<std::shared_ptr<const Transform>>* pending_transforms = nullptr;
}  // namespace

TransformGroup::~TransformGroup() {
    if (pending_transforms) {
        pending_transforms->insert(pending_transforms->end(), std::make_move_iterator(children.begin()),
                                   std::make_move_iterator(children.end()));
        return;
    }
    std::vector<std::shared_ptr<const Transform>> pending = std::move(children);
    pending_transforms = &pending;
    while (!pending.empty()) {
        std::shared_ptr<const Transform> next = std::move(pending.back());
        pending.pop_back();
        next.reset();  // a group going here adds its children to the list
    }
    pending_transforms = nullptr;
}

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
