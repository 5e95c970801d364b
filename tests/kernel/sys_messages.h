// Collects every message while it exists, for tests that check logged texts.
#pragma once

#include "kernel/msg.h"

#include <string>
#include <vector>

namespace kelvo {

struct captured_messages_t : message_handler_t {
    struct line_t {
        std::string text;
        uint32_t level;
    };

    void handle(const string& text, uint32_t level) override {
        lines.push_back({text.c_str(), level});
    }
    size_t count(const std::string& text, uint32_t level) const {
        size_t n = 0;
        for (const line_t& line : lines)
            n += line.text == text && line.level == level;
        return n;
    }
    bool has(const std::string& text, uint32_t level) const { return count(text, level) != 0; }
    // The texts of one level, in order.
    std::vector<std::string> texts(uint32_t level) const {
        std::vector<std::string> out;
        for (const line_t& line : lines)
            if (line.level == level)
                out.push_back(line.text);
        return out;
    }

    std::vector<line_t> lines;
};

} // namespace kelvo
