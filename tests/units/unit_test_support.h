// Test scaffolding for the unit core: a default unit system with the test family registered,
// and a collector of logged messages.
#pragma once

#include "kernel/msg.h"
#include "test_unit_classes.h"

#include <string>
#include <vector>

namespace kelvo {

// A unit system on its own bank, made the default, with the test family registered. Flushes
// the deferred-destroy list before it goes.
struct test_unit_system_t {
    test_unit_system_t() : system(&bank) {
        set_default_unit_system(&system);
        for (const unit_descriptor_t* d : test_unit_classes) {
            bank.register_type(d);
        }
    }
    ~test_unit_system_t() { unit_flush_deferred_destroy(); }

    unit_bank_t bank;
    unit_system_t system;
};

// Every message logged while it exists, as "level:text".
struct test_unit_messages_t : message_handler_t {
    void handle(const string& text, uint32_t level) override {
        lines.push_back(std::to_string(level) + ":" + text.c_str());
    }
    std::vector<std::string> lines;
};

} // namespace kelvo
