/*
 * Reads whole files into memory for the text format parsers. text_file_load opens the file, keeps
 * it in an owning pointer and passes it to text_file_read, which checks the size, allocates, reads
 * and terminates the text. The step that fails logs the text its format supplied.
 */
#include "render/formats/r_text_format.h"

#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#include <new>

namespace kelvo {

void text_file_log(const char* message, const char* path) {
    if (message)
        msg_error(message, path);
}

file_t* text_file_open(const char* path, const text_file_messages_t& messages) {
    file_t* file = fs_open(string(path));
    if (!file)
        text_file_log(messages.cannot_open, path);
    return file;
}

bool text_file_size(file_t* file, const char* path, const text_file_messages_t& messages,
                    uint64_t& size) {
    size = file->get_size();
    // The length is kept in 32 bits: 4294967295 bytes still pass, 4294967296 do not.
    if (size <= UINT32_MAX)
        return true;
    if (messages.too_big)
        msg_error(messages.too_big, path, static_cast<unsigned long long>(size));
    return false;
}

bool text_file_read(file_t* file, const char* path, const text_file_messages_t& messages,
                    text_file_t& out) {
    uint64_t size;
    if (!text_file_size(file, path, messages, size))
        return false;
    // One byte beyond the file is for the closing 0, and nothrow turns a failed allocation into
    // the null tested next.
    out.text.reset(new (std::nothrow) char[size_t(size) + 1]);
    if (!out.text) {
        if (!messages.no_memory)
            text_file_log(messages.cannot_read, path);
        else if (messages.no_memory_gives_size)
            msg_error(messages.no_memory, size_t(size));
        else
            msg_error(messages.no_memory, path);
        return false;
    }
    // An empty file skips the read and succeeds as "" with length 0.
    if (size != 0 && !file->read(out.text.get(), size_t(size))) {
        text_file_log(messages.cannot_read, path);
        return false;
    }
    out.text[size_t(size)] = 0;
    out.length = uint32_t(size);
    return true;
}

bool text_file_load(const char* path, const text_file_messages_t& messages, text_file_t& out) {
    auto_ptr_t<file_t> file(text_file_open(path, messages));
    return file && text_file_read(file.get(), path, messages, out);
}

const char* text_parse_message(const char* message) {
    return strcmp(message, "memory exhausted") ? message : "parser stack overflow";
}

} // namespace kelvo
