/*
 * Keeps a pointer to the table in force, not a copy, and starts it at the built-in one, so callers
 * can call through it unchecked.
 */
#include "kernel/window/oswindow_services.h"

namespace kelvo {
namespace {

bool no() {
    return false;
}
void nothing() {}

// Entries are matched by position, so they must follow the member order of oswindow_services_t.
const oswindow_services_t default_services = {
    no, [](bool) {}, [](const inp_event_t*) {}, no, no, nothing, nothing,
};

const oswindow_services_t* installed = &default_services;

} // namespace

void oswindow_set_services(const oswindow_services_t* services) {
    installed = services ? services : &default_services;
}

const oswindow_services_t& oswindow_services() {
    return *installed;
}

} // namespace kelvo
