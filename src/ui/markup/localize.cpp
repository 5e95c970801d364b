#include "ui/markup/localize.h"

#include "kernel/msg.h"

#include <cstring>
#include <memory>
#include <string>

namespace kelvo {

namespace {

const char* translate_empty(const char*) {
    return "";
}

struct localize_store_t {
    std::string results[2];
    uint32_t last = 1; // index of the result filled last
};

std::unique_ptr<localize_store_t> store;

// Appends at most the room left below LOCALIZE_TEXT_MAX of the length characters of text;
// false, with one error, when text had to be cut. Reads no further into text than it copies.
bool append_bounded(std::string& out, const char* text, size_t length) {
    const size_t room = LOCALIZE_TEXT_MAX - out.size();
    if (length <= room) {
        out.append(text, length);
        return true;
    }
    out.append(text, room);
    msg_error("[localize] The text grows beyond %u characters; the rest is dropped.",
              LOCALIZE_TEXT_MAX);
    return false;
}

// One pass over input into out, in time linear in the input and the result; true when a
// translation brought in another marker. False is also returned, with stop set, for a token
// without its closing marker and for a result cut at LOCALIZE_TEXT_MAX characters.
bool localize_pass(const char* input, std::string& out, bool& stop) {
    const localize_translate_fn translate =
        localize_translate ? localize_translate : &translate_empty;
    bool again = false;
    const char* at = input;
    std::string name;
    for (;;) {
        const char* open = std::strstr(at, LOCALIZE_MARKER);
        const size_t plain = open ? size_t(open - at) : strnlen(at, LOCALIZE_TEXT_MAX + 1);
        if (!append_bounded(out, at, plain)) {
            stop = true;
            return false;
        }
        if (!open)
            return again;
        at = open + LOCALIZE_MARKER_LENGTH;
        const char* close = std::strstr(at, LOCALIZE_MARKER);
        if (!close) {
            msg_error("[localize] Could not find end of tag '%s'.", at);
            stop = true;
            return false;
        }
        name.assign(at, size_t(close - at));
        if (const char* text = translate(name.c_str())) {
            const size_t from = out.size();
            const size_t length = strnlen(text, LOCALIZE_TEXT_MAX - from + 1);
            if (!append_bounded(out, text, length)) {
                stop = true;
                return false;
            }
            if (out.find(LOCALIZE_MARKER, from) != std::string::npos)
                again = true;
        } else {
            msg_error("[localize] Could not translate token '%s'.", name.c_str());
        }
        at = close + LOCALIZE_MARKER_LENGTH;
    }
}

} // namespace

localize_translate_fn localize_translate = &translate_empty;

void localize_init() {
    store = std::make_unique<localize_store_t>();
}

void localize_buffers_destroy() {
    store.reset();
}

const char* localize(const char* text) {
    if (!text)
        text = "";
    if (!store)
        return text;
    const char* input = text;
    for (uint32_t pass = 0; pass < LOCALIZE_PASSES; ++pass) {
        store->last ^= 1;
        std::string& out = store->results[store->last];
        out.clear();
        bool stop = false;
        const bool again = localize_pass(input, out, stop);
        if (stop || !again)
            break;
        input = out.c_str();
    }
    return store->results[store->last].c_str();
}

} // namespace kelvo
