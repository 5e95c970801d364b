// Placeholder until the ".fgl", ".nvrc" and ".atifs" languages land: their programs never load.
#include "gl/gl_atifs.h"
#include "gl/gl_ffix.h"
#include "gl/gl_nvrc.h"
#include "kernel/msg.h"

namespace kelvo {

bool ffix_hw_load(gl_context_t&, c_item_t* item) {
    msg_error("[gl] unable to hw_load (%s)", item->name());
    return false;
}
bool nvrc_hw_load(gl_context_t&, c_item_t* item) {
    msg_error("[gl] unable to hw_load (%s)", item->name());
    return false;
}
bool atifs_hw_load(gl_context_t&, c_item_t* item) {
    msg_error("[gl] unable to hw_load (%s)", item->name());
    return false;
}
void atifs_hw_free(gl_context_t&, c_item_t*) {}
bool atifs_bind(gl_context_t&, c_item_t*) {
    return false;
}

} // namespace kelvo
