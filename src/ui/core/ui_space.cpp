/*
 * Holds the program's single UI space and hands it out by reference.
 */
#include "ui/core/ui_space.h"

namespace kelvo {

namespace {

ui_space_t current_space;

} // namespace

ui_space_t& ui_space() {
    return current_space;
}

} // namespace kelvo
