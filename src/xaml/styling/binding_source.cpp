/*
 * Wraps plain functions as converter objects, and recovers the converter or binding source that an
 * Object value holds. make_converter and make_multi_converter put a function-backed converter
 * inside a value through from_object. The as_ functions go the other way with a dynamic downcast
 * to the interface, so a value holding some other object, or no object, gives null.
 */
#include "xaml/styling/binding_source.h"

namespace binding {

namespace {

class FunctionConverter final : public xaml::ValueConverter {
public:
    FunctionConverter(ConvertFunction convert, ConvertFunction convert_back)
        : convert_(std::move(convert)), convert_back_(std::move(convert_back)) {}

    xaml::Value convert(const xaml::Value& value, const xaml::Value& parameter) override {
        // An empty function gives an unset Value instead of calling an empty std::function, which
        // would throw; a converter made without a convert_back therefore writes nothing back.
        return convert_ ? convert_(value, parameter) : xaml::Value();
    }
    xaml::Value convert_back(const xaml::Value& value, const xaml::Value& parameter) override {
        return convert_back_ ? convert_back_(value, parameter) : xaml::Value();
    }

private:
    ConvertFunction convert_;
    ConvertFunction convert_back_;
};

class FunctionMultiConverter final : public xaml::MultiValueConverter {
public:
    explicit FunctionMultiConverter(MultiConvertFunction convert) : convert_(std::move(convert)) {}

    xaml::Value convert(const xaml::ValueList& values, const xaml::Value& parameter) override {
        return convert_ ? convert_(values, parameter) : xaml::Value();
    }

private:
    MultiConvertFunction convert_;
};

}  // namespace

xaml::Value make_converter(ConvertFunction convert, ConvertFunction convert_back) {
    return xaml::Value::from_object(std::make_shared<FunctionConverter>(std::move(convert), std::move(convert_back)));
}

xaml::Value make_multi_converter(MultiConvertFunction convert) {
    return xaml::Value::from_object(std::make_shared<FunctionMultiConverter>(std::move(convert)));
}

std::shared_ptr<xaml::ValueConverter> as_converter(const xaml::Value& value) {
    return value.downcast_object_dyn<xaml::ValueConverter>();
}

std::shared_ptr<xaml::MultiValueConverter> as_multi_converter(const xaml::Value& value) {
    return value.downcast_object_dyn<xaml::MultiValueConverter>();
}

std::shared_ptr<xaml::BindingSource> as_binding_source(const xaml::Value& value) {
    return value.downcast_object_dyn<xaml::BindingSource>();
}

}  // namespace binding

namespace xaml {

// The source is stored as a plain object value, which as_binding_source recovers by the
// BindingSource interface.
Value Value::from_binding_source(std::shared_ptr<BindingSource> source) { return from_object(std::move(source)); }

}  // namespace xaml
