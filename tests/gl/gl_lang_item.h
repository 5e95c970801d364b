// A program item holding a text, as the resource manager leaves a loaded one, outside any
// manager: for the ".fgl", ".nvrc" and ".atifs" loads.
#pragma once

#include "gl/gl_program.h"
#include "kernel/mm/c_item.h"

#include <string>

namespace kelvo {

class gl_lang_item_t : public c_item_t {
  public:
    gl_lang_item_t(const char* path, std::string source, uint32_t kind)
        : c_item_t(nullptr), path(path), text(std::move(source)) {
        data = text.data();
        size = uint32_t(text.size());
        flags = C_ITEM_DATA_VALID;
        hw_kind = kind;
    }
    ~gl_lang_item_t() override { data = nullptr; }
    const char* name() const override { return path; }
    bool is_named() const override { return true; }

    const char* path;
    std::string text;
};

} // namespace kelvo
