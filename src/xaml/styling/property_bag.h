#pragma once
// The engine's ready-made binding source: named values with change
// notification, which the application fills and gives to elements as their
// DataContext (balloons, menus and rows built at run time).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/subscriber_list.h"
#include "xaml/styling/binding_source.h"
#include "xaml/tree/borrow.h"
#include "xaml/types/primitives.h"
#include "xaml/types/value.h"

namespace xaml {

class PropertyBag final : public BindingSource {
public:
    static std::shared_ptr<PropertyBag> create();

    // Stores the value under the name; when the name is new or the value is
    // not equal to the stored one (`Value::equals`), tells the subscribers
    // of the time, in subscription order, without holding any borrow.
    void set(std::string_view name, Value value);

    // A copy of the stored value; none when absent.
    std::optional<Value> get(std::string_view name) override;
    // `set`; the bag takes every value.
    bool set_property(std::string_view name, const Value& value) override;
    // Tokens count from 1 per bag.
    std::uint64_t subscribe(SourceCallback callback) override;
    // Removes the token's subscribers; an unknown token changes nothing.
    void unsubscribe(std::uint64_t token) override;

    std::size_t subscriber_count() const;

private:
    BorrowCell<tlx::SubscriberList<SourceCallback>> subscribers_;
    BorrowCell<TextMap<Value>> values_;
};

}  // namespace xaml
