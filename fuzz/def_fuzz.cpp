// `.def` texts: the input loaded as a definition file (plain or enciphered, with its includes
// resolved through the virtual file system and its extdefs files shared as resource items), then
// read as the game reads definitions: every value through every value type and split into the
// fields and lists of the world definition loaders, and the tokens of a "translate" object
// localised as the language's texts are.
#include "fuzz_support.h"
#include "ui/markup/localize.h"
#include "units/def/def.h"
#include "units/def/def_fields.h"
#include "units/def/def_types.h"

#include <vector>

namespace {

// Tokens localised per input, as many as one screen of the UI shows.
constexpr uint32_t TOKENS_MAX = 64;

const kelvo::def_object_t* texts = nullptr;

// The game's lookup: the text of the token, or its name when there is none.
const char* translate(const char* name) {
    const char* text = texts ? texts->get_string(name) : "";
    return text[0] ? text : name;
}

void read_value(const char* value) {
    float buffer[4];
    for (const kelvo::def_value_type_t* t = kelvo::def_value_types(); t; t = t->previous)
        t->parse(value, buffer);
    std::vector<std::string> fields, items;
    kelvo::def_split(value, '|', fields);
    for (const std::string& field : fields)
        for (const char separator : {'-', ';'}) {
            kelvo::def_split(field.c_str(), separator, items);
            for (const std::string& item : items) {
                float real = 0.0f;
                kelvo::def_float(item, real);
                kelvo::def_int(item);
            }
        }
}

// Every value of the tree, scopes walked with a list rather than by recursion.
void read_tree(const kelvo::def_t* root) {
    std::vector<const kelvo::def_t*> scopes = {root};
    while (!scopes.empty()) {
        const kelvo::def_t* scope = scopes.back();
        scopes.pop_back();
        scope->for_each_object([&scopes](kelvo::def_object_t* object) {
            object->for_each_key([](const char*, const char* value) { read_value(value); });
            scopes.push_back(object->scope());
        });
    }
}

void localize_tokens(const kelvo::def_t* root) {
    texts = root->find("translate");
    if (!texts)
        return;
    kelvo::localize_init();
    kelvo::localize_translate = &translate;
    uint32_t tokens = 0;
    texts->for_each_key([&tokens](const char* key, const char*) {
        if (tokens++ < TOKENS_MAX)
            kelvo::localize((std::string("@@") + key + "@@").c_str());
    });
    kelvo::localize_translate = nullptr;
    kelvo::localize_buffers_destroy();
    texts = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    kelvo::def_t* root =
        kelvo::def_load_file(kelvo_fuzz::serve_input("/def/input.def", data, size), false);
    if (root) {
        read_tree(root);
        localize_tokens(root);
        delete root;
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
