#include "app/core/later_services.h"

namespace virtual_desktops {

std::size_t recover_hidden_windows(std::uint32_t) {
    return 0;
}

}  // namespace virtual_desktops
