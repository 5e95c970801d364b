// For the ".fgl", ".nvrc" and ".atifs" loads: a program item holding a text, and a window
// context on the recording GL table.
#pragma once

#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "kernel/mm/c_item.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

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

// The context of a device whose table records: every extension resolved and granted for the
// three languages, list names 7 and fragment shader names 3.
class gl_lang_fake_test_t : public testing::Test {
  protected:
    void SetUp() override {
        fake.fill(device.api);
        gl_fake::fill_extensions(device.api);
        for (gl_cap_t cap :
             {GLCAP_NV_REGISTER_COMBINERS, GLCAP_NV_TEXTURE_SHADER, GLCAP_ATI_FRAGMENT_SHADER})
            device.grant(cap);
        fake.int_answers["glGenLists"] = 7;
        fake.int_answers["glGenFragmentShadersATI"] = 3;
        context = new gl_framebuffer_context_t(&device);
    }
    void TearDown() override { delete context; }

    captured_messages_t messages;
    gl_fake::gl_fake_t fake;
    gl_device_t device;
    gl_framebuffer_context_t* context = nullptr;
};

} // namespace kelvo
